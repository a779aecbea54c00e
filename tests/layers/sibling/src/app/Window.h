#pragma once

namespace quorvane {
struct Window {};
}  // namespace quorvane
