// A screenful of a conversation list (12 rows, each an avatar image, a bold
// name, a preview truncated with "…" and a count badge) drawn at scale 2
// through the view tree, against the same drawing done directly with
// pango-cairo calls. Two pairs: warm (the tree and the peer's layouts made
// once, every frame drawn again) and cold (tree or layouts made each time).
// Ratios (our time over theirs) with their range are printed last.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Text/Font.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

using namespace plat;

constexpr int kRows = 12;
// Twelve rows of 44 take 528 of the 568 points, so every row is fully visible and drawn.
constexpr float kRowHeight = 44;
constexpr float kWidth = 320, kHeight = 568, kScale = 2;

// Both sides take their strings from these two functions, so they shape and truncate the same
// text.
std::string nameOf(int i) { return "Participant number " + std::to_string(i + 1); }
std::string previewOf(int i) {
  return "The latest message of conversation " + std::to_string(i + 1) + " is long enough to be cut at the tail";
}

// Drawn on the first call and shared from then on by both sides, so later cold screens do not pay
// for it. 32 points at scale 2 make a 64 by 64 pixel image.
std::shared_ptr<Image> avatar() {
  static auto image = [] {
    auto ctx = GraphicsContext::imageContextWithSize_scale(Size{32, 32}, kScale);
    ctx->setFillColor(colorFromRGB(0x4285f4));
    ctx->fillRect(RectMake(0, 0, 32, 32));
    ctx->setFillColor(colorFromRGB(0xdb4437));
    ctx->fillEllipse(RectMake(8, 8, 16, 16));
    return ctx->makeImage();
  }();
  return image;
}

// Builds the screen from nothing. Frames inside a row are relative to that row, and Direct::draw()
// repeats the same numbers as absolute positions, so a change to a frame, colour or text size here
// has to be made there too.
std::shared_ptr<Window> makeTree() {
  auto window = Window::windowWithFrame(RectMake(0, 0, kWidth, kHeight));
  window->setBackgroundColor(colorFromRGB(0xffffff));
  auto bold = Font::fontWithName_size("Corvina-Bold", 15);
  auto regular = Font::fontWithName_size("Corvina-Regular", 13);
  for (int i = 0; i < kRows; ++i) {
    // Row 3 starts at 132, which puts its name at 136 in the window.
    auto row = View::viewWithFrame(RectMake(0, i * kRowHeight, kWidth, kRowHeight));
    auto image = ImageView::imageViewWithImage(avatar());
    image->setFrame(RectMake(6, 6, 32, 32));
    // The ellipse with clipping turns the square avatar into a circle, matching the peer's arc
    // clip.
    image->layer()->setEllipse(true);
    image->setClipsToBounds(true);
    row->addSubview(image);
    auto name = Label::labelWithFrame(RectMake(46, 4, 220, 18));
    name->setFont(bold);
    name->setTextColor(colorFromRGB(0x262626));
    name->setText(nameOf(i));
    row->addSubview(name);
    auto preview = Label::labelWithFrame(RectMake(46, 22, 230, 18));
    preview->setFont(regular);
    preview->setTextColor(colorFromRGB(0x404040, 0.7));
    preview->setText(previewOf(i));
    row->addSubview(preview);
    auto badge = Label::labelWithFrame(RectMake(284, 13, 28, 18));
    badge->setFont(Font::fontWithName_size("Corvina-Bold", 11));
    badge->setTextColor(colorFromRGB(0xffffff));
    badge->setTextAlignment(TextAlignment::Center);
    badge->setBackgroundColor(colorFromRGB(0x53a93f));
    // Half the badge's height of 18, which gives fully rounded ends.
    badge->layer()->setCornerRadius(9);
    badge->setText(std::to_string(i + 1));
    row->addSubview(badge);
    window->addSubview(row);
  }
  // Layout is done here, so the warm benchmark does not pay for it in its first frame.
  window->layoutIfNeeded();
  return window;
}

// The tree is built before the loop, leaving only rendering in the measured time.
void BM_ViewTreeWarm(benchmark::State& state) {
  auto window = makeTree();
  for (auto _ : state) {
    auto ctx = window->render(kScale);
    benchmark::DoNotOptimize(ctx->nativeHandle());
  }
}
BENCHMARK(BM_ViewTreeWarm)->Unit(benchmark::kMicrosecond);

// The window goes out of scope inside the loop, so tearing the tree down is timed along with
// building and drawing it. The pango peer does likewise.
void BM_ViewTreeCold(benchmark::State& state) {
  for (auto _ : state) {
    auto window = makeTree();
    auto ctx = window->render(kScale);
    benchmark::DoNotOptimize(ctx->nativeHandle());
  }
}
BENCHMARK(BM_ViewTreeCold)->Unit(benchmark::kMicrosecond);

// The peer: the same screen with pango-cairo calls over the same pinned
// fonts, and the same image surface.
struct Direct {
  // Null until build(), which is to be called once and before draw(). The object owns this
  // reference and those in `layouts`, and the destructor drops them.
  PangoContext* ctx = nullptr;
  // The order is fixed, since draw() finds them by index: row 2 has its name at 6, preview at 7
  // and badge at 8.
  std::vector<PangoLayout*> layouts;  // name, preview, badge per row
  ~Direct() {
    for (auto* l : layouts) g_object_unref(l);
    if (ctx) g_object_unref(ctx);
  }
  // Returns a new reference that the caller must release; build() hands each one to `layouts`.
  PangoLayout* layout(const std::string& text, const char* font, int widthPt, bool ellipsize, bool centre) {
    PangoLayout* l = pango_layout_new(ctx);
    pango_layout_set_text(l, text.c_str(), -1);
    PangoFontDescription* d = pango_font_description_from_string(font);
    pango_layout_set_font_description(l, d);
    // The layout keeps its own copy of the description, so this one can be freed.
    pango_font_description_free(d);
    // Pango measures in 1/PANGO_SCALE units, so 220 becomes 225280. Without a width there would be
    // nothing to cut or centre against.
    pango_layout_set_width(l, widthPt * PANGO_SCALE);
    if (ellipsize) pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    if (centre) pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
    return l;
  }
  void build() {
    // The context comes from the font map in FontRegistry, so fonts registered there are found
    // here too.
    ctx = pango_font_map_create_context(static_cast<PangoFontMap*>(FontRegistry::fontMap()));
    cairo_font_options_t* o = cairo_font_options_create();
    // Hinting is off for both shapes and metrics, so text laid out in points is not rounded to
    // whole pixels before the scale of 2 is applied.
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(ctx, o);
    cairo_font_options_destroy(o);
    for (int i = 0; i < kRows; ++i) {
      layouts.push_back(layout(nameOf(i), "Roboto Bold 15px", 220, true, false));
      layouts.push_back(layout(previewOf(i), "Roboto 13px", 230, true, false));
      layouts.push_back(layout(std::to_string(i + 1), "Roboto Bold 11px", 28, false, true));
    }
  }
  void draw() {
    const auto& img = *avatar();
    // 640 by 1136 pixels; the scale set below lets the rest of the drawing use points.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth * kScale, kHeight * kScale);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Wraps the avatar's pixels without copying them, so the image must outlive `pic`; the static
    // in avatar() sees to that. Cairo asks for a mutable pointer, but the surface serves only as a
    // source. A row is 64 * 4 = 256 bytes.
    cairo_surface_t* pic = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(img.pixels().data())), CAIRO_FORMAT_ARGB32,
        img.pixelWidth(), img.pixelHeight(), img.pixelWidth() * 4);
    for (int i = 0; i < kRows; ++i) {
      const double y = i * kRowHeight;
      cairo_save(cr);
      // Centre 22 and radius 16 cover x from 6 to 38, the image view's frame.
      cairo_arc(cr, 6 + 16, y + 6 + 16, 16, 0, 2 * M_PI);
      cairo_clip(cr);
      cairo_translate(cr, 6, y + 6);
      // Cancels the outer scale, so the 64 pixel picture lands one to one on device pixels instead
      // of being enlarged.
      cairo_scale(cr, 1 / kScale, 1 / kScale);
      cairo_set_source_surface(cr, pic, 0, 0);
      cairo_paint(cr);
      // Drops the clip, offset and scale together; otherwise the row's text would be cut to the
      // avatar's circle.
      cairo_restore(cr);
      cairo_set_source_rgb(cr, 0x26 / 255.0, 0x26 / 255.0, 0x26 / 255.0);
      cairo_move_to(cr, 46, y + 4);
      pango_cairo_show_layout(cr, layouts[i * 3]);
      cairo_set_source_rgba(cr, 0x40 / 255.0, 0x40 / 255.0, 0x40 / 255.0, 0.7);
      cairo_move_to(cr, 46, y + 22);
      pango_cairo_show_layout(cr, layouts[i * 3 + 1]);
      // Starts a fresh path, so that no line is drawn from the point left by the text to the first
      // arc.
      cairo_new_sub_path(cr);
      // The right half circle reaches 284 + 19 + 9 = 312 and the left one starts at 284, giving
      // the badge its 28 points.
      cairo_arc(cr, 284 + 19, y + 13 + 9, 9, -M_PI / 2, M_PI / 2);
      cairo_arc(cr, 284 + 9, y + 13 + 9, 9, M_PI / 2, 3 * M_PI / 2);
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, 0x53 / 255.0, 0xa9 / 255.0, 0x3f / 255.0);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      // Pango draws from the layout's top edge, so 2 points move the small text down within the
      // badge.
      cairo_move_to(cr, 284, y + 13 + 2);
      pango_cairo_show_layout(cr, layouts[i * 3 + 2]);
    }
    // Pending drawing has to reach the surface before its pixels are read directly.
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    cairo_surface_destroy(pic);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
};

// The layouts are made once before the loop, but each frame still creates its own surface and
// cairo context.
void BM_PangoCairoWarm(benchmark::State& state) {
  Direct d;
  d.build();
  for (auto _ : state) d.draw();
}
BENCHMARK(BM_PangoCairoWarm)->Unit(benchmark::kMicrosecond);

void BM_PangoCairoCold(benchmark::State& state) {
  for (auto _ : state) {
    Direct d;
    d.build();
    d.draw();
  }
}
BENCHMARK(BM_PangoCairoCold)->Unit(benchmark::kMicrosecond);

// `bench_ui --profile=ours|pango [--count=N]` builds and draws the cold
// screenful N times outside the benchmark loop, for callgrind: the
// difference between two counts is that many screens without the fonts'
// first loading.
int Profile(const std::string& side, int count) {
  // A count that is not a number arrives as 0 from atoi and is refused here as well.
  if ((side != "ours" && side != "pango") || count <= 0) {
    std::fprintf(stderr, "usage: bench_ui --profile=ours|pango [--count=N]\n");
    return 2;
  }
  // Running with 20 and then with 10 leaves the cost of ten screens once the two totals are
  // subtracted.
  for (int i = 0; i < count; ++i) {
    if (side == "ours") {
      auto window = makeTree();
      auto ctx = window->render(kScale);
      benchmark::DoNotOptimize(ctx->nativeHandle());
    } else {
      Direct d;
      d.build();
      d.draw();
    }
  }
  std::printf("%s: %d cold screens\n", side.c_str(), count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string profile;
  int count = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // rfind with position 0 tests for a prefix; 10 and 8 are the lengths of the two option names
    // with their equals signs.
    if (a.rfind("--profile=", 0) == 0) profile = a.substr(10);
    if (a.rfind("--count=", 0) == 0) count = std::atoi(a.c_str() + 8);
  }
  // Comes before the benchmark library reads the arguments, so it never sees these options in a
  // profile run. An empty value falls through to the normal benchmarks.
  if (!profile.empty()) return Profile(profile, count);
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("our time over theirs (median of the paired repetitions):\n");
  // The reporter finds results by name, so these strings must follow any renaming of the benchmark
  // functions. The goals are only printed: the exit status is 0 whatever the ratios are.
  std::printf("  screenful, tree kept:      view tree / pango-cairo = %s (goal <= 1.3)\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_ViewTreeWarm", "BM_PangoCairoWarm")).c_str());
  std::printf("  screenful, built each time: view tree / pango-cairo = %s (goal <= 1.1)\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_ViewTreeCold", "BM_PangoCairoCold")).c_str());
  benchmark::Shutdown();
  return 0;
}
