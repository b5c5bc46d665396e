// The hot path's pieces on their own: the line reader, the block packer and the header.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compose/message_part.h"
#include "packet/block_list.h"
#include "packet/message_header.h"
#include "text/text_reader.h"

namespace quorvel {
namespace {

// A text of DOS lines held in memory, handed out as a file would.
class MemorySource final : public ByteSource {
 public:
  // Keeps a reference, not a copy, so the text must outlive the source.
  explicit MemorySource(const std::string& text) : text_(text) {}
  Result<std::size_t> read(std::span<char> buffer) override {
    // At the end of the text this is 0, so further reads copy nothing and return 0.
    const std::size_t count = std::min(buffer.size(), text_.size() - position_);
    std::memcpy(buffer.data(), text_.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  const std::string& text_;
  std::size_t position_ = 0;
};

// Adds whole lines until the size is reached, so the text may be longer than asked: lines of 66
// bytes make 132 for a request of 100.
std::string dosText(std::size_t bytes) {
  const std::string line = "The board meets on the first Monday of the month, seven o'clock.\r\n";
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

void BM_ReadLines(benchmark::State& state) {
  const std::string text = dosText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // A reader runs through its text once, so each iteration needs a new one; making it is part of
    // the measured time.
    TextReader reader(std::make_unique<MemorySource>(text));
    std::size_t lines = 0;
    while (reader.readLine().ok()) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  // Counts the text's real size, not the size asked for, which may be smaller.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadLines)->Arg(1 << 20);

void BM_PackBlocks(benchmark::State& state) {
  std::vector<std::string> lines(kPartLineLimit,
                                 "The board meets on the first Monday of the month.");
  lines.emplace_back("---");
  lines.push_back(taglineLine(kDefaultTagline));
  // Made outside the loop, so from the second iteration on packing goes into a list that was
  // already used.
  BlockList blocks;
  for (auto _ : state) {
    packBlocks(lines, blocks);
    benchmark::DoNotOptimize(blocks.records.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PackBlocks);

void BM_BuildHeader(benchmark::State& state) {
  SendRequest request;
  request.conference = "801";
  request.toName = "REVA HOLTMANN";
  request.fromName = "TOMAS PELLIGREW";
  request.subject = "Board minutes";
  // A fixed time keeps reading the clock out of the measurement and gives each iteration the same
  // input.
  const LocalTime now{2026, 12, 23, 10, 14, 30, 0};
  for (auto _ : state) {
    Result<MessageHeader> header = buildHeader(request, 38, now);
    // Handing the bytes to DoNotOptimize keeps the compiler from dropping the work as unused.
    benchmark::DoNotOptimize(header.value().bytes.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildHeader);

}  // namespace
}  // namespace quorvel
