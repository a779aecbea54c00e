// The parts of the connection loop that need no network: finding request heads in what
// arrived, the order of waiting connections, the keep-alive turns, and the hand-offs
// between the accepting thread and the workers.
#include "Connection.h"
#include "HandBack.h"
#include "HeadBuffer.h"
#include "RequestWorkers.h"
#include "WaitingList.h"
#include "WorkQueue.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <string>
#include <vector>

using namespace quorvane;
using namespace quorvane::tileserver;
using std::chrono::milliseconds;

namespace {

// Sizes a string to Pending(), then shrinks it to what Take reports copied, so it drains the
// buffer whatever Take returns.
std::string TakeAll(HeadBuffer& buffer) {
  std::string text(buffer.Pending(), '\0');
  text.resize(buffer.Take(text.data(), text.size()));
  return text;
}

void Append(HeadBuffer& buffer, const std::string& text) {
  buffer.Append(text.data(), text.size());
}

}  // namespace

// Only a CR LF CR LF sequence ends a head. A bare LF LF, or CR LF LF CR LF, does not. Bytes after
// the blank line do not undo completeness.
TEST(TileServerHeadBuffer, AHeadIsCompleteOnlyWithItsBlankLine) {
  const struct {
    const char* received;
    bool complete;
  } cases[] = {
      {"", false},
      {"GET /kh?n=1 HTTP/1.1\r\n", false},
      {"GET /kh?n=1 HTTP/1.1\r\nHost: a\r\n", false},
      {"GET /kh?n=1 HTTP/1.1\r\nHost: a\r\n\r", false},
      {"GET /kh?n=1 HTTP/1.1\n\n", false},  // bare line feeds end no head here
      {"GET /kh?n=1 HTTP/1.1\r\n\n\r\n", false},
      {"GET /kh?n=1 HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"\r\n\r\n", true},
      {"GET /a HTTP/1.1\r\n\r\nGET /b", true},  // a pipelined request behind it
  };
  for (const auto& c : cases) {
    HeadBuffer buffer;
    Append(buffer, c.received);
    EXPECT_EQ(buffer.HeadComplete(), c.complete) << testing::PrintToString(c.received);
  }
}

// The head is 33 bytes, so there are 34 splits. Splits that fall inside the closing CR LF CR LF
// check that the search looks across the join of two appends.
TEST(TileServerHeadBuffer, AHeadSplitAnywhereIsFoundWhenItsLastPieceArrives) {
  const std::string head = "GET /kh?n=1 HTTP/1.1\r\nHost: a\r\n\r\n";
  // In two pieces, split at every place (the blank line split between them too).
  for (size_t split = 0; split <= head.size(); ++split) {
    HeadBuffer buffer;
    Append(buffer, head.substr(0, split));
    // At split == head.size() the first piece is already the whole head and the second piece is
    // empty.
    EXPECT_EQ(buffer.HeadComplete(), split == head.size()) << "split at " << split;
    Append(buffer, head.substr(split));
    EXPECT_TRUE(buffer.HeadComplete()) << "split at " << split;
    EXPECT_EQ(TakeAll(buffer), head);
  }
  // One byte at a time, asked after each.
  HeadBuffer buffer;
  for (size_t i = 0; i < head.size(); ++i) {
    buffer.Append(&head[i], 1);
    EXPECT_EQ(buffer.HeadComplete(), i + 1 == head.size()) << "after byte " << i;
  }
}

// After Take the second request's first 10 bytes stay pending. This runs once with Compact and
// once without, since both layouts must give the same answers.
TEST(TileServerHeadBuffer, ARequestReadLeavesTheNextOneInPlace) {
  const std::string first = "GET /a HTTP/1.1\r\n\r\n";
  const std::string second = "GET /b HTTP/1.1\r\nHost: b\r\n\r\n";
  for (bool compact : {false, true}) {
    HeadBuffer buffer;
    Append(buffer, first + second.substr(0, 10));
    ASSERT_TRUE(buffer.HeadComplete());
    std::string read(first.size(), '\0');
    ASSERT_EQ(buffer.Take(read.data(), read.size()), first.size());
    EXPECT_EQ(read, first);
    if (compact) buffer.Compact();
    // The blank line of the request already read does not count for the next.
    EXPECT_FALSE(buffer.HeadComplete()) << "compact " << compact;
    EXPECT_EQ(buffer.Pending(), 10u);
    Append(buffer, second.substr(10));
    EXPECT_TRUE(buffer.HeadComplete()) << "compact " << compact;
    EXPECT_EQ(TakeAll(buffer), second);
    EXPECT_EQ(buffer.Pending(), 0u);
    // Once nothing is pending, Compact leaves the buffer Empty.
    buffer.Compact();
    EXPECT_TRUE(buffer.Empty());
  }
}

// TooLarge compares the unread bytes, received minus read, with kMaxHeadBytes. Exactly the limit
// is still allowed. Receiving 2·limit + 1 and reading limit leaves limit + 1 pending, which is too
// large, but reading one byte more brings it back to the limit.
TEST(TileServerHeadBuffer, OnlyUnreadBytesCountAgainstTheHeadLimit) {
  const size_t limit = HeadBuffer::kMaxHeadBytes;
  const struct {
    size_t received, read;
    bool tooLarge;
  } cases[] = {
      {0, 0, false},
      {limit - 1, 0, false},
      {limit, 0, false},
      {limit + 1, 0, true},
      {limit + 1, 1, false},
      {2 * limit + 1, limit, true},
      {2 * limit + 1, limit + 1, false},
  };
  for (const auto& c : cases) {
    HeadBuffer buffer;
    Append(buffer, std::string(c.received, 'x'));
    std::string read(c.read, '\0');
    ASSERT_EQ(buffer.Take(read.data(), read.size()), c.read);
    const size_t pending = c.received - c.read;
    EXPECT_EQ(buffer.Pending(), pending);
    EXPECT_EQ(buffer.TooLarge(), c.tooLarge) << c.received << " received, " << c.read << " read";
    // Reading up to Room() more bytes shows a head over the limit, never more.
    if (!c.tooLarge) {
      // For example, with limit - 1 pending Room() is 2, so a full read reaches limit + 1 and
      // TooLarge turns true on the very next check.
      EXPECT_EQ(pending + buffer.Room(), limit + 1);
    }
  }
}

// Oldest follows the order of Add, not the deadlines, since a has the latest deadline yet is
// oldest. Expired returns every connection whose deadline is at or before the given time, in list
// order, and removes none: a later call returns them again.
TEST(TileServerWaitingList, TheLongestWaitingComesFirstAndExpiresByItsOwnDeadline) {
  const auto t0 = Clock::now();
  Connection a, b, c;
  a.deadline = t0 + milliseconds(3);
  b.deadline = t0 + milliseconds(1);
  c.deadline = t0 + milliseconds(2);
  WaitingList list;
  EXPECT_TRUE(list.Empty());
  for (Connection* x : {&a, &b, &c}) list.Add(x);
  EXPECT_EQ(list.Oldest(), &a);
  EXPECT_EQ(list.Expired(t0), std::vector<Connection*>{});
  EXPECT_EQ(list.Expired(t0 + milliseconds(2)), (std::vector<Connection*>{&b, &c}));
  EXPECT_EQ(list.Expired(t0 + milliseconds(3)), (std::vector<Connection*>{&a, &b, &c}));

  list.Remove(&b);
  list.Remove(&b);  // no longer waiting: nothing happens
  // Remove clears the connection's waiting flag, which is what makes a second Remove do nothing.
  EXPECT_FALSE(b.waiting);
  EXPECT_EQ(list.Expired(t0 + milliseconds(2)), std::vector<Connection*>{&c});
  list.Remove(&a);
  EXPECT_EQ(list.Oldest(), &c);
  // Adding again puts a at the back, so the expiry order becomes c, then a.
  list.Add(&a);  // waiting again: now the newest
  EXPECT_EQ(list.Oldest(), &c);
  EXPECT_EQ(list.Expired(t0 + milliseconds(3)), (std::vector<Connection*>{&c, &a}));
  list.Remove(&c);
  list.Remove(&a);
  EXPECT_TRUE(list.Empty());
}

// The grace for the next request is 20 ms when nobody else waits and 5 ms when others do. From the
// 32nd request in a row it drops to 0 ms if others wait, and OwesATurn turns true. The cases pin
// the edge at 31 and 32.
TEST(TileServerKeepAlive, AWorkerKeepsAConnectionShorterAndTakesTurnsWhenOthersWait) {
  const struct {
    int inARow;
    bool othersWaiting;
    milliseconds grace;
    bool owesATurn;
  } cases[] = {
      {1, false, milliseconds(20), false},   {1, true, milliseconds(5), false},
      {31, false, milliseconds(20), false},  {31, true, milliseconds(5), false},
      {32, false, milliseconds(20), true},   {32, true, milliseconds(0), true},
      {1000, false, milliseconds(20), true}, {1000, true, milliseconds(0), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextRequestGrace(c.inARow, c.othersWaiting), c.grace)
        << c.inARow << " in a row, others waiting " << c.othersWaiting;
    EXPECT_EQ(OwesATurn(c.inARow), c.owesATurn) << c.inARow << " in a row";
  }
}

// Pop takes connections in the order they were pushed. After Shutdown, Pop returns nullptr even
// with c still queued, and TakeAll hands the leftovers over so they can be closed.
TEST(TileServerHandOff, TheQueueServesInOrderAndEndsAtShutdown) {
  Connection a, b, c;
  WorkQueue queue;
  EXPECT_TRUE(queue.Empty());
  queue.Push(&a);
  queue.Push(&b);
  EXPECT_FALSE(queue.Empty());
  EXPECT_EQ(queue.Pop(), &a);
  EXPECT_EQ(queue.Pop(), &b);
  EXPECT_TRUE(queue.Empty());
  queue.Push(&c);
  queue.Shutdown();
  EXPECT_EQ(queue.Pop(), nullptr);  // even with a connection left: the loop closes it
  EXPECT_EQ(queue.TakeAll(), std::deque<Connection*>{&c});
  EXPECT_TRUE(queue.Empty());
}

TEST(TileServerHandOff, TheBellRingsForGivenBackConnectionsUntilTheyAreTaken) {
  // Ringing means the bell's descriptor is readable (POLLIN) by a deadline of now.
  auto ringing = [](const HandBack& back) { return WaitFor(back.Bell(), POLLIN, Clock::now()); };
  Connection a, b;
  HandBack back;
  EXPECT_FALSE(ringing(back));
  EXPECT_EQ(back.Take(), std::vector<Connection*>{});
  // Give rings the bell. Take returns the connections in the order given and silences the bell
  // again.
  back.Give(&a);
  EXPECT_TRUE(ringing(back));
  back.Give(&b);
  EXPECT_EQ(back.Take(), (std::vector<Connection*>{&a, &b}));
  EXPECT_FALSE(ringing(back));
  back.Ring();  // Stop's ring, with nothing given back
  EXPECT_TRUE(ringing(back));
  // Take after a bare Ring returns nothing yet still silences the bell.
  EXPECT_EQ(back.Take(), std::vector<Connection*>{});
  EXPECT_FALSE(ringing(back));
}
