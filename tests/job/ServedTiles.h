#pragma once
// A folder of small distinct pictures that nginx serves at /{z}/{x}/{y}.jpg, as a map server
// does: nginx sends ETag and Last-Modified and answers conditional requests by itself. Its
// access log records, per request, the status, the address and the validators asked with.
#include "NginxProcess.h"
#include "WholePictures.h"
#include "TempDir.h"

#include "platform/TextFile.h"
#include "settings/TileSource.h"
#include "tiles/TileRange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

struct LoggedRequest {
  int Status = 0;
  std::string Uri;
  std::string IfNoneMatch;      // "" when the request had none
  std::string IfModifiedSince;  // "" when the request had none
};

class ServedTiles {
public:
  // serverConf: more directives for nginx's server block (a location answering 500, say).
  ServedTiles(int zoom, const quorvane::TileRange& range, const std::string& serverConf = "")
      : zoom_(zoom), range_(range) {
    for (int x = range.MinX; x <= range.MaxX; ++x)
      for (int y = range.MinY; y <= range.MaxY; ++y) {
        std::filesystem::create_directories(std::filesystem::path(Path(x, y)).parent_path());
        ::WriteWholeFile(Path(x, y), Picture(x, y, 1));
      }
    nginx_ = std::make_unique<NginxProcess>(
        root_.path(), false,
        "  log_format validators '$status $request_uri \"$http_if_none_match\" \"$http_if_modified_since\"';\n",
        "    access_log " + logs_.file("requests.log") + " validators;\n" + serverConf);
    address_ = nginx_->Url("/{z}/{x}/{y}.jpg");
  }

  // The source's address template (an XYZ source on this server).
  std::string Address() const { return address_; }
  // The address path the program asks for the tile whose file is x_y.jpg.
  std::string Uri(int x, int y) const {
    const std::string url = Source().Url({zoom_, x, y});
    return url.substr(url.find('/', url.find("://") + 3));
  }
  // The file nginx serves for it.
  std::string Path(int x, int y) const {
    const long long north = (1LL << zoom_) - 1 - y;  // map addresses count rows from the north
    return root_.file(std::to_string(zoom_) + "/" + std::to_string(x) + "/" + std::to_string(north) + ".jpg");
  }
  std::string Bytes(int x, int y) const { return quorvane::ReadFileBytes(Path(x, y)); }

  // A small whole picture, other for every place and version.
  static std::string Picture(int x, int y, int version) {
    return TaggedJpeg("tile " + std::to_string(x) + "_" + std::to_string(y) + " version " + std::to_string(version) +
                      std::string(size_t(version * 7 + x % 5), 'p'));
  }
  // New bytes on the server, with a later modification time (so a new ETag and Last-Modified).
  void Change(int x, int y) { Serve(x, y, Picture(x, y, 2)); }
  // Any bytes in the tile's place, with a later modification time (a new ETag): nginx sends
  // them as image/jpeg whatever they are, as a captive portal or a cutting proxy does.
  void Serve(int x, int y, const std::string& bytes) {
    ::WriteWholeFile(Path(x, y), bytes);
    struct stat st {};
    ASSERT_EQ(stat(Path(x, y).c_str(), &st), 0);
    const utimbuf later{st.st_mtime + 100, st.st_mtime + 100};
    ASSERT_EQ(utime(Path(x, y).c_str(), &later), 0);
  }

  // Every request logged so far.
  std::vector<LoggedRequest> Requests() const {
    std::vector<LoggedRequest> out;
    std::string text;
    try {
      text = quorvane::ReadFileBytes(logs_.file("requests.log"));
    } catch (...) {
      return out;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      LoggedRequest r;
      std::istringstream in(line);
      in >> r.Status >> r.Uri;
      std::vector<std::string> quoted;
      for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', line.find('"', at + 1) + 1)) {
        const size_t end = line.find('"', at + 1);
        if (end == std::string::npos) break;
        quoted.push_back(line.substr(at + 1, end - at - 1));
      }
      if (quoted.size() == 2) {
        r.IfNoneMatch = quoted[0] == "-" ? "" : quoted[0];
        r.IfModifiedSince = quoted[1] == "-" ? "" : quoted[1];
      }
      out.push_back(r);
    }
    return out;
  }

  // nginx stops: the address answers no more.
  void Stop() { nginx_.reset(); }

  int Zoom() const { return zoom_; }
  const quorvane::TileRange& Range() const { return range_; }

private:
  quorvane::TileSource Source() const {
    quorvane::TileSource s;
    s.Address = Address();
    return s;
  }

  const int zoom_;
  const quorvane::TileRange range_;
  TempDir root_, logs_;
  std::unique_ptr<NginxProcess> nginx_;
  std::string address_;
};
