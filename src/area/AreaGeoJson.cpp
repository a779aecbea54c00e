/*
 * Writes an AreaShape as a GeoJSON FeatureCollection holding one Feature with a MultiPolygon
 * geometry. Each part becomes one polygon: its outer ring, then its holes, each ring closed by
 * repeating its first point. Numbers are written in their shortest round-trip form.
 * SaveAreaGeoJson writes this text with SaveFileAtomically and turns a failure into a Problem
 * naming the path and errno's message.
 */
#include "area/AreaFile.h"
#include "platform/Texts.h"

#include "platform/Convert.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace quorvane {

namespace {

// The shortest text that reads back to the same double.
void AddNumber(std::string& out, double v) {
  char buf[32];
  // A double's shortest form takes at most 24 characters, so 32 bytes never run short.
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

void AddRing(std::string& out, const Ring& ring) {
  out += '[';
  if (ring.empty()) {
    out += ']';
    return;
  }
  // For three points, i runs 0 to 3, and ring[3 % 3] writes the first point again; the empty case
  // above keeps the modulo from dividing by zero.
  for (size_t i = 0; i <= ring.size(); ++i) {  // GeoJSON repeats the first point at the end
    const LonLat& at = ring[i % ring.size()];
    if (i > 0) out += ',';
    out += '[';
    AddNumber(out, at.Lon);
    out += ',';
    AddNumber(out, at.Lat);
    out += ']';
  }
  out += ']';
}

}  // namespace

std::string AreaGeoJson(const AreaShape& shape) {
  std::string out =
      "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
      "\"geometry\":{\"type\":\"MultiPolygon\",\"coordinates\":[";
  for (size_t p = 0; p < shape.Parts.size(); ++p) {
    if (p > 0) out += ",\n";
    out += '[';
    AddRing(out, shape.Parts[p].Outer);
    for (const Ring& hole : shape.Parts[p].Holes) {
      out += ',';
      AddRing(out, hole);
    }
    out += ']';
  }
  out += "]}}]}\n";
  return out;
}

Result<void> SaveAreaGeoJson(const std::string& path, const AreaShape& shape) {
  if (!SaveFileAtomically(path, AreaGeoJson(shape)))
    return Problem{QTr("AreaGeoJson", "無法寫入範圍檔 %1: %2").arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(errno))).toStdString()};
  return {};
}

}  // namespace quorvane
