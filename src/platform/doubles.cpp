/*
 * Plays a key script to the program and collects print jobs in memory for a test to inspect.
 */
#include "platform/doubles.h"

namespace kostra {

void ScriptedKeyboard::type(std::string_view text) {
  // The cast keeps bytes above 127 positive; where char is signed, byte 255 would otherwise become
  // -1, which is Pause.
  for (char c : text) keys_.push_back(static_cast<uint8_t>(c));
}

KeyCode ScriptedKeyboard::read() {
  while (!keys_.empty() && keys_.front() == Pause) keys_.pop_front();
  // Runs before the empty check, so the hook can still push the next key.
  if (beforeRead) beforeRead();
  if (keys_.empty()) throw KeyScriptExhausted();
  KeyCode k = keys_.front();
  keys_.pop_front();
  ++taken_;
  return k;
}

std::optional<KeyCode> ScriptedKeyboard::peek() {
  if (keys_.empty() || keys_.front() == Pause) return std::nullopt;
  return keys_.front();
}

namespace {
class MemoryJob : public PrintJob {
 public:
  // Keeps an index, not a reference to the job, because a later open can reallocate the vector.
  MemoryJob(std::vector<PrintedJob>& jobs, size_t index) : jobs_(jobs), index_(index) {}
  void write(std::string_view bytes) override { jobs_[index_].bytes.append(bytes); }
  void close() override { jobs_[index_].closed = true; }

 private:
  std::vector<PrintedJob>& jobs_;
  size_t index_;
};
}  // namespace

std::unique_ptr<PrintJob> MemoryPrinter::open(std::string_view reportName, int pageLength) {
  jobs.push_back(PrintedJob{std::string(reportName), pageLength, {}, false});
  return std::make_unique<MemoryJob>(jobs, jobs.size() - 1);
}

}  // namespace kostra
