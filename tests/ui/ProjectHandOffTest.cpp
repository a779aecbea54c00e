#include "ui/ProjectHandOff.h"
#include "ui/ToolkitTexts.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sys/stat.h>

using namespace quorvane;

namespace {

// The answer of one hand-off, waited for through the event loop as a window would.
std::optional<HandOff> HandOver(const QString& socket, const QString& path) {
  std::optional<HandOff> answer;
  HandProjectOver(socket, path, [&](HandOff a) { answer = a; }, 2000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
  return answer;
}

TEST(ProjectHandOff, TheListeningWindowTakesOrRefusesAndNoWindowIsSaid) {
  QTemporaryDir dir;
  const QString socket = dir.filePath("hand-off");
  EXPECT_EQ(HandOver(socket, "/data/Taipei.vexa"), HandOff::NoWindow);

  std::vector<QString> handed;
  bool busy = false;
  HandOffListener listener(socket, [&](const QString& path) {
    handed.push_back(path);
    return !busy;
  });
  ASSERT_TRUE(listener.Listening());
  // Only this user may connect.
  struct stat st {};
  ASSERT_EQ(stat(socket.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  EXPECT_EQ(HandOver(socket, "/data/地圖/Taipei.vexa"), HandOff::Taken);
  busy = true;
  EXPECT_EQ(HandOver(socket, "/data/Other.vexa"), HandOff::Busy);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0], "/data/地圖/Taipei.vexa");
  EXPECT_EQ(handed[1], "/data/Other.vexa");

  // A relative path is made whole by the sender, against its own folder.
  busy = false;
  EXPECT_EQ(HandOver(socket, "Taipei.vexa"), HandOff::Taken);
  EXPECT_EQ(handed.back(), QDir::current().absoluteFilePath("Taipei.vexa"));

  // A second main window leaves the socket to the first.
  HandOffListener second(socket, [](const QString&) { return true; });
  EXPECT_FALSE(second.Listening());
  EXPECT_EQ(HandOver(socket, "/data/Third.vexa"), HandOff::Taken);
  EXPECT_EQ(handed.back(), "/data/Third.vexa");
}

TEST(ProjectHandOff, ARelativePathOrAnEndlessLineIsNotTaken) {
  QTemporaryDir dir;
  const QString socket = dir.filePath("hand-off");
  int taken = 0;
  HandOffListener listener(socket, [&](const QString&) { return ++taken > 0; });
  ASSERT_TRUE(listener.Listening());
  const auto send = [&](const QByteArray& bytes) {
    QLocalSocket client;
    client.connectToServer(socket);
    EXPECT_TRUE(client.waitForConnected(2000));
    client.write(bytes);
    client.flush();
    QByteArray answer;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      answer += client.readAll();
      return answer.endsWith('\n') || client.state() != QLocalSocket::ConnectedState;
    }, 5000));
    return answer;
  };
  EXPECT_EQ(send("relative/Taipei.vexa\n"), "busy\n");
  // A line without end that passes any path's length is cut off, not gathered for ever.
  EXPECT_EQ(send(QByteArray(200 * 1024, 'a')), "");
  EXPECT_EQ(taken, 0);
}

TEST(ProjectHandOff, ASocketLeftByAWindowThatDiedIsTakenOver) {
  QTemporaryDir dir;
  const QString socket = dir.filePath("hand-off");
  {
    // A listening socket whose file stays after its server is gone, as a killed window's does.
    QLocalServer dead;
    dead.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(dead.listen(socket));
    dead.close();
  }
  QFile(socket).open(QIODevice::WriteOnly);  // the file in the socket's place
  ASSERT_TRUE(QFile::exists(socket));
  bool got = false;
  HandOffListener listener(socket, [&](const QString&) { return got = true; });
  EXPECT_TRUE(listener.Listening());
  EXPECT_EQ(HandOver(socket, "/data/Taipei.vexa"), HandOff::Taken);
  EXPECT_TRUE(got);
}

// Qt's own buttons in Chinese, as our texts are.
TEST(ToolkitTexts, TheToolkitsButtonsSpeakChinese) {
  ASSERT_TRUE(LoadToolkitTexts()) << "no Qt translation in " << ToolkitTranslationsFolder().toStdString();
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                       QDialogButtonBox::No);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().toStdString(), "取消");
  EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove('&').toStdString().substr(0, 3), "是");
  EXPECT_NE(box.button(QDialogButtonBox::No)->text().toStdString(), "&No");
  EXPECT_NE(box.button(QDialogButtonBox::Ok)->text().toStdString(), "OK");
}

}  // namespace
