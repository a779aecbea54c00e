#pragma once

namespace quorvane {
struct Job {};
}  // namespace quorvane
