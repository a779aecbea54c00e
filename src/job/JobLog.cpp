#include "job/JobLog.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QDateTime>
#include <QLocale>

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
  if (!SaveFileAtomically(path, text_)) throw EFCreateError("Cannot create file " + path);
}

std::vector<std::string> JobLog::Lines() const { return SplitLines(text_); }

std::string NowText() {
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  // Qt's long time format names the time zone; the log shows the time alone.
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QLatin1Char('t'));
  return (locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
          now.time().toString(timeFormat.trimmed()))
      .toStdString();
}
