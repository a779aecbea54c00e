#pragma once
#include "platform/HttpClient.h"
#include "tiles/Tile.h"

#include <functional>
#include <string>
#include <variant>

namespace quorvane {

// What a download worker reports to its host, as it happens. The host decides what the log
// says about it and what it counts; nothing here is text for the user but the server's own
// words (the status line of an answer, the failure of a transfer).
namespace event {

// The tile is stored. Seq: its number in the walk of the range, or in this worker's share
// of a queue.
struct Stored {
  long long Seq = 0;
  // False for the tile stored as the source was given up: its file is whole and counted,
  // but the worker's progress stays before it (a resume asks again), so no line says it.
  bool Finished = true;
  // Not fetched: linked (or copied) from another project of the save folder that holds it.
  bool FromOtherProject = false;
  // Not fetched and not written: a whole picture already stood in its place (a tile stored
  // before a kill, or by a repair), so the walk passes it as finished.
  bool AlreadyThere = false;
};
// A refresh asked again for a stored tile: Changed, the server sent other bytes and they
// replaced the file; otherwise it is as the server has it (a 304, or the same bytes) and the
// file was not written. Seq: as Stored's.
struct Checked {
  long long Seq = 0;
  bool Changed = false;
};
// The fetch failed and the blank picture stands in (Stored: a file was written for it; an
// existing file, or no blank picture, stores none).
struct Blank {
  bool Stored = false;
};
// The fetch failed and, as asked, the place is left as it was.
struct Kept {};
// A "later" answer: waited Seconds before asking again, the Try-th request of the tile.
struct Waited {
  std::string Answer;
  int Seconds = 0;
  int Try = 0;
};
// An answer that is no tile: its status (0 when it had none) and its status line or the
// client's failure text.
struct Failed {
  long Status = 0;
  std::string Answer;
  bool FromProxy = false;
};
// No answer at all. Host: what did not answer (the source's host, or the proxy). GivenUp:
// this failure made the job give the source up.
struct Unanswered {
  NoAnswer Why = NoAnswer::None;
  std::string Answer;
  std::string Host;
  bool GivenUp = false;
};
// The service refused this client: the worker stops.
struct Refused {
  std::string Host;
  std::string Answer;
};
// The service has no such tile.
struct NotFound {
  std::string Host;
  std::string Answer;
};
// An error that ends the worker (a tile that cannot be stored, a client that cannot be
// made). OnTile: it came while fetching the event's tile.
struct Error {
  std::string What;
  bool OnTile = false;
};
// Its last report.
enum class EndReason { Done, Stopped, Refused, SourceGivenUp, Error };
struct Ended {
  EndReason Why = EndReason::Done;
  long long Left = 0;  // tiles it took or had in its share and did not finish
};

}  // namespace event

struct WorkerEvent {
  int Worker = 0;  // 1-based, as the log numbers workers
  // The tile it concerns (a Zoom below 0: no zoom known, the place shows only the file;
  // column and row 0 for an end, or an error before any tile).
  Tile At;
  std::string Key;  // the tile's key as its address names it; "" in the worker's own events
  std::variant<event::Stored, event::Checked, event::Blank, event::Kept, event::Waited, event::Failed,
               event::Unanswered, event::Refused, event::NotFound, event::Error, event::Ended>
      What;

  template <class T>
  const T* As() const {
    return std::get_if<T>(&What);
  }
};

// Takes a worker's events; may be called from any worker's thread.
using EventFn = std::function<void(const WorkerEvent&)>;

}  // namespace quorvane
