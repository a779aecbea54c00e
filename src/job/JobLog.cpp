#include "job/JobLog.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace quorvane {

void JobLog::Add(const std::string& line) {
  text_ += line;
  text_ += "\r\n";
  ++lines_;
}

void JobLog::Clear() {
  text_.clear();
  lines_ = 0;
  ++generation_;
}

void JobLog::LoadFromFile(const std::string& path) {
  const auto lines = SplitLines(ReadFileBytes(path));
  Clear();
  for (const auto& l : lines) Add(l);
}

void JobLog::SaveToFile(const std::string& path) const {
  if (!SaveFileAtomically(path, text_))
    throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
}

std::vector<std::string> JobLog::Lines() const { return SplitLines(text_); }

std::string NowText() {
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  // Qt's long time format names the time zone ("HH:mm:ss t", "Bh:mm:ss [t]"); the log shows
  // the time alone. Qt 6.4 prints the day-period letter "B" literally, so it becomes AM/PM.
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\[?t+\\]?\\s*")));
  timeFormat.replace(QLatin1Char('B'), QLatin1String("AP"));
  return (locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
          locale.toString(now.time(), timeFormat.trimmed()))
      .toStdString();
}

}  // namespace quorvane
