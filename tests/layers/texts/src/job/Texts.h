// A wrong tree for tests/check_message_texts.sh: views that decide by a message's words.
inline constexpr const char* kSampleDone = "完成";
