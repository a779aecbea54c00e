#pragma once
#include "CliArgs.h"
#include "area/AreaShape.h"
#include "platform/Result.h"

#include <memory>
#include <string>

namespace quorvane {

// The area new takes: --area as typed, or the shape of --area-file (its layer, its buffer)
// with its bounding box as the fields.
struct CliArea {
  std::string Left, Right, Top, Bottom;
  std::shared_ptr<const AreaShape> Shape;  // null for --area
};
Result<CliArea> ReadCliArea(const CliOptions& o);

// A degree as the fields hold it (EdgeText): the fewest decimals that read back as exactly
// this number, so the box typed from a shape's bounds holds the whole shape.
std::string DegreeText(double degrees);

}  // namespace quorvane
