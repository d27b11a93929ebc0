// A chat row of a 400 KB message (100,000 emoji, then the same size of
// words): its height as the event table measures it, and its layout and
// drawing as the table shows it, both on the main thread. The row lays out
// only what it bounds the message to, so each should take about as long
// as a row of a message of that bound; the bound's own text is measured
// too, to show the ratio. Below the row, the text layout itself over
// growing emoji texts, with the fitted complexity: it should be linear.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/Text/TextFrame.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using Cell = KRAConversationEventChatMessageTableCellView;
constexpr float kWidth = 320;

std::string emojiText(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "\xF0\x9F\x98\x80";
  return text;
}

std::string wordsText(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "word ";
  return text;
}

convtest::World& world() {
  static convtest::World w;
  return w;
}

void measure(benchmark::State& state, const std::string& text) {
  const auto event = world().event(KRMConversationEventTypeChat, world().alex, 5, 201, text);
  for (auto _ : state) benchmark::DoNotOptimize(Cell::heightForWidth_withData(kWidth, event));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void draw(benchmark::State& state, const std::string& text) {
  const auto event = world().event(KRMConversationEventTypeChat, world().alex, 5, 201, text);
  const float height = Cell::heightForWidth_withData(kWidth, event);
  auto context = plat::GraphicsContext::imageContextWithSize_scale(plat::Size{kWidth, std::min(height, 2000.0f)}, 1);
  for (auto _ : state) {
    auto cell = Cell::init();
    cell->setFrame(plat::Rect{{0, 0}, {kWidth, height}});
    cell->setData_forConversation(event, world().conversation);
    cell->layoutIfNeeded();
    cell->layer()->renderInContext(*context);
  }
}

void BM_MeasureEmoji400KB(benchmark::State& state) { measure(state, emojiText(100000)); }
BENCHMARK(BM_MeasureEmoji400KB)->Unit(benchmark::kMillisecond);
void BM_MeasureWords400KB(benchmark::State& state) { measure(state, wordsText(400000)); }
BENCHMARK(BM_MeasureWords400KB)->Unit(benchmark::kMillisecond);
void BM_MeasureEmojiAtTheBound(benchmark::State& state) { measure(state, emojiText(Cell::kMaximumLaidOutMessageLength / 2)); }
BENCHMARK(BM_MeasureEmojiAtTheBound)->Unit(benchmark::kMillisecond);
void BM_DrawEmoji400KB(benchmark::State& state) { draw(state, emojiText(100000)); }
BENCHMARK(BM_DrawEmoji400KB)->Unit(benchmark::kMillisecond);
void BM_DrawEmojiAtTheBound(benchmark::State& state) { draw(state, emojiText(Cell::kMaximumLaidOutMessageLength / 2)); }
BENCHMARK(BM_DrawEmojiAtTheBound)->Unit(benchmark::kMillisecond);

void BM_LayOutEmoji(benchmark::State& state) {
  const plat::AttributedString text(emojiText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(plat::measureText(text, kWidth - Cell::kHorizontalInsets, {}, {}, 0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayOutEmoji)->RangeMultiplier(2)->Range(5000, 40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
