#pragma once
#include "facts/FactsOrder.h"
#include "facts/TileFactsStore.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane {

// Takes the facts of tiles as workers store them, from any thread, and writes them to a
// project's database in batches on a thread of its own: a worker never waits for the disk
// (unless a very long backlog builds up), the window's thread never touches the database.
// Rows go in the table's order once every recording thread has passed them (see
// FactsOrder.h), so a job writes each page of the database about once; a fact reaches the
// database within seconds of its record, and all of them at Close.
// The database is a cache: a write that fails is said once (Problem) and the facts after it
// are dropped; the tiles are whole all the same.
class TileFactsWriter {
public:
  // Opens (creating) the database at path on the writer's own thread and records the
  // project's zoom and source address in it; returns at once (records wait meanwhile). A
  // damaged file is moved aside and a new one made (see ReplaceDamaged); one found damaged
  // while writing is moved aside at Close, so the next run starts anew. A failure to open
  // is the Problem. busyTimeout: how long each write waits for another connection's.
  static Result<std::shared_ptr<TileFactsWriter>> Open(const std::string& path, int zoom,
                                                       const std::string& sourceAddress,
                                                       std::chrono::milliseconds busyTimeout = kFactsBusyTimeout);
  ~TileFactsWriter();  // Close()
  TileFactsWriter(const TileFactsWriter&) = delete;
  TileFactsWriter& operator=(const TileFactsWriter&) = delete;

  // Any thread.
  void Record(int x, int y, TileFacts facts);
  // The tile at (x, y) is gone: its facts with it.
  void Forget(int x, int y);
  // Writes what is pending and ends the thread; later records are dropped. Idempotent.
  void Close();
  // The first failure of a write ("" while none).
  std::string Problem() const;
  const std::string& Path() const { return path_; }
  // Facts written so far.
  long long Written() const;

private:
  TileFactsWriter(std::string path, int zoom, std::string sourceAddress, std::chrono::milliseconds busyTimeout);
  void Loop(int zoom, const std::string& sourceAddress);
  bool OpenStore(int zoom, const std::string& sourceAddress);
  void Write(std::vector<TileFactsRow>& batch, std::vector<std::pair<int, int>>& gone, std::string& failure);

  std::unique_ptr<TileFactsStore> store_;
  const std::string path_;
  const std::chrono::milliseconds busyTimeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, room_;
  std::vector<HeldFacts> pending_;
  RecorderFronts fronts_;
  std::vector<ForgottenPlace> forgotten_;
  long long order_ = 0;  // of records and forgets
  bool closing_ = false;
  bool closed_ = false;
  std::string problem_;
  long long written_ = 0;
  std::thread thread_;
};

}  // namespace quorvane
