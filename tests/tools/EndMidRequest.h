#pragma once
#include "StalledService.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QWindow>
#include <memory>

namespace quorvane {

// The two ways a dialog goes while its request waits on a service that never answers.
struct MidRequestEnd {
  const char* what;
  bool destroy;
};
inline constexpr MidRequestEnd kMidRequestEnds[] = {{"closed by the window's close button", false},
                                                    {"destroyed", true}};

// Closes the dialog as the window system's close does, or destroys it: it goes at once, its
// request lets go of the service within about a second, and a late result would have
// arrived by the time this returns.
template <class Dialog>
void EndMidRequest(std::unique_ptr<Dialog>& dialog, const MidRequestEnd& end,
                   const StalledService& held) {
  QElapsedTimer closing;
  closing.start();
  if (end.destroy) dialog.reset();
  else dialog->windowHandle()->close();
  EXPECT_LT(closing.elapsed(), 500) << "closing waited for the request";
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.ClientGone(); }, 2000)) << "the request went on";
  QTest::qWait(200);  // a late result would arrive in this time
}

}  // namespace quorvane
