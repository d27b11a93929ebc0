/*
 * Builds a fixed messaging screen in code, drawing its images on the spot. The window gets a root
 * controller, whose view holds one content view, and the rows, bubble, shapes, footer and bar hang
 * from that. Small helpers make the images, plain labels and list rows, and makeDemoWindow places
 * them by hand on a 320×480 grid. Only after the last subview is in does it resize the content to
 * the root's bounds, so that the autoresizing masks carry the layout to the requested screen
 * before the window is shown and laid out.
 */
#include "DemoTree.h"

#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/UI/Label.h"

namespace plat::demo {

namespace {

std::shared_ptr<Font> font(const char* name, float size) { return Font::fontWithName_size(name, size); }

// A 40×40-point avatar at scale 2: a diagonal two-colour square with a
// light disc, drawn rather than loaded so the test needs no files.
std::shared_ptr<Image> avatarImage(Color a, Color b) {
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{40, 40}, 2);
  ctx->setFillColor(a);
  ctx->fillRect(RectMake(0, 0, 40, 40));
  ctx->setFillColor(b);
  // 0.785398 radians is 45 degrees. The transform is set after the first fill, so that square
  // stays upright and covers the image; only the second is turned, leaving colour a wherever it
  // does not reach.
  ctx->concat(AffineTransform::rotation(0.785398).concat(AffineTransform::translation(20, 0)));
  ctx->fillRect(RectMake(0, 0, 40, 40));
  return ctx->makeImage();
}

// A speech bubble image with 10-point caps, at scale 2.
std::shared_ptr<Image> bubbleImage() {
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{30, 30}, 2);
  ctx->setFillColor(colorFromRGB(0xc5c5c5));
  ctx->fillRoundedRect(RectMake(0, 0, 30, 30), 10);
  ctx->setFillColor(colorFromRGB(0xffffff));
  // Inset by 1 point with the radius cut from 10 to 9, so both outlines share their corner centres
  // and the grey shows as an even rim.
  ctx->fillRoundedRect(RectMake(1, 1, 28, 28), 9);
  return ctx->makeImage();
}

std::shared_ptr<Label> label(Rect frame, const std::string& text, std::shared_ptr<Font> f, Color color) {
  auto l = Label::labelWithFrame(frame);
  l->setFont(std::move(f));
  l->setTextColor(color);
  l->setText(text);
  return l;
}

// A view that draws a check mark in its own drawRect.
class CheckView : public View {
 public:
  // The qualified call is needed because this make hides the base template of the same name. The
  // friend declaration below lets View reach the private constructor.
  static std::shared_ptr<CheckView> make(Rect f) { return View::make<CheckView>(f); }
  void drawRect(GraphicsContext& ctx, Rect) override {
    ctx.setStrokeColor(colorFromRGB(0x53a93f));
    ctx.setLineWidth(3);
    ctx.strokeLine(Point{3, 10}, Point{8, 15});
    ctx.strokeLine(Point{8, 15}, Point{17, 4});
  }

 private:
  friend class View;
  CheckView() = default;
};

// Rows are 64 points tall, so callers step y by 64. Frames are worked out from the width passed
// in; when the row is stretched later, the texts widen while the time and badge keep their
// distance from the right edge.
std::shared_ptr<View> row(float y, float width, const std::string& name, const std::string& preview,
                          const std::string& time, int badge, Color a, Color b) {
  auto r = View::viewWithFrame(RectMake(0, y, width, 64));
  r->setAutoresizingMask(kAutoresizingFlexibleWidth);
  r->setBackgroundColor(colorFromRGB(0xffffff));
  auto avatar = ImageView::imageViewWithImage(avatarImage(a, b));
  avatar->setFrame(RectMake(12, 12, 40, 40));
  avatar->layer()->setEllipse(true);
  avatar->setClipsToBounds(true);
  r->addSubview(avatar);
  AttributedString styled(name);
  styled.setFont_range(font("Corvina-Bold", 15), TextRange{0, styled.length()});
  // At width 320 this is 196 points, from 64 to 260, exactly where the time label starts.
  auto title = Label::labelWithFrame(RectMake(64, 12, width - 64 - 60, 20));
  title->setTextColor(colorFromRGB(0x262626));
  title->setAttributedText(styled);
  title->setAutoresizingMask(kAutoresizingFlexibleWidth);
  r->addSubview(title);
  // At width 320 this ends at 280, 4 points short of the badge at 284.
  auto sub = label(RectMake(64, 32, width - 64 - 40, 20), preview, font("Corvina-Regular", 13), colorFromRGB(0x404040, 0.7));
  sub->setAutoresizingMask(kAutoresizingFlexibleWidth);
  r->addSubview(sub);
  auto when = label(RectMake(width - 60, 12, 48, 18), time, font("Corvina-Light", 11), colorFromRGB(0xaaaaaa));
  when->setTextAlignment(TextAlignment::Right);
  when->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
  r->addSubview(when);
  // A count of 0 adds no pill, as in the second demo row.
  if (badge > 0) {
    auto pill = label(RectMake(width - 36, 34, 24, 18), std::to_string(badge), font("Corvina-Bold", 11),
                      colorFromRGB(0xffffff));
    pill->setTextAlignment(TextAlignment::Center);
    pill->setBackgroundColor(colorFromRGB(0x53a93f));
    // Half the pill's height of 18, which makes its ends half circles.
    pill->layer()->setCornerRadius(9);
    pill->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    r->addSubview(pill);
  }
  // Half a point is one pixel at scale 2. Starting at 63.5, the line ends on the row's lower edge
  // at 64.
  auto divider = View::viewWithFrame(RectMake(64, 63.5f, width - 64, 0.5f));
  divider->setBackgroundColor(colorFromRGB(0xd5d5d5));
  divider->setAutoresizingMask(kAutoresizingFlexibleWidth);
  r->addSubview(divider);
  return r;
}

}  // namespace

std::shared_ptr<Window> makeDemoWindow(Size screen) {
  auto window = Window::windowWithFrame(RectMake(0, 0, screen.width, screen.height));
  auto controller = ViewController::viewController();
  window->setRootViewController(controller);
  auto root = controller->view();
  root->setBackgroundColor(colorFromRGB(0xe5e5e5));

  // Built at 320×480 and stretched by the masks, so the taller screen also
  // checks autoresizing.
  auto content = View::viewWithFrame(RectMake(0, 0, 320, 480));
  content->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  root->addSubview(content);
  // The width the content is built at, not the screen's. With a 375-point screen, rows made 375
  // wide inside the 320-point content would be stretched by another 55 at the end.
  const float w = 320;

  auto bar = View::viewWithFrame(RectMake(0, 0, w, 64));
  bar->setBackgroundColor(colorFromRGB(0xf5f5f5));
  bar->setAutoresizingMask(kAutoresizingFlexibleWidth);
  bar->layer()->setShadowOpacity(0.3f);
  bar->layer()->setShadowOffset(Size{0, -1});
  bar->layer()->setShadowRadius(2);
  auto title = label(RectMake(0, 20, w, 44), "Conversations", font("Corvina-Medium", 18), colorFromRGB(0x262626));
  title->setTextAlignment(TextAlignment::Center);
  title->setAutoresizingMask(kAutoresizingFlexibleWidth);
  bar->addSubview(title);

  content->addSubview(row(64, w, "Ada Lovelace", "The engine might compose elaborate pieces of music of any degree",
                          "9:41", 3, colorFromRGB(0x4285f4), colorFromRGB(0xdb4437)));
  // The three escaped bytes are the UTF-8 form of one star character. The space after them also
  // ends the last escape, which would otherwise swallow any hex digit that followed.
  content->addSubview(row(128, w, "Grace Hopper", "Found the bug \xE2\x98\x85 taped in the log", "Tue", 0,
                          colorFromRGB(0xf4b400), colorFromRGB(0x0f9d58)));
  content->addSubview(row(192, w, "Edsger Dijkstra", "Simplicity is prerequisite for reliability", "Mon", 12,
                          colorFromRGB(0x9e9e9e), colorFromRGB(0x303030)));

  // A stretched bubble with wrapped, styled text inside and a check mark.
  auto bubble = ImageView::imageViewWithImage(bubbleImage());
  // Of the image's 30 points, 10 at either end keep their size and the middle 10 stretch, here to
  // 200 across and 66 down.
  bubble->setCaps(ImageCaps{10, 10});
  bubble->setFrame(RectMake(20, 272, 220, 86));
  content->addSubview(bubble);
  AttributedString message("Styled runs: bold, italic, struck and a link that wraps onto the next lines.");
  // Ranges are start and length, counted from 0 in the message above: "bold" is 13 to 16, "italic"
  // starts at 19, "struck" at 27 and "link" at 40. Rewording the message means counting them
  // again.
  message.setFont_range(font("Corvina-Bold", 14), TextRange{13, 4});
  message.setFont_range(font("Corvina-Italic", 14), TextRange{19, 6});
  message.setStrikethrough_range(true, TextRange{27, 6});
  message.setForegroundColor_range(colorFromRGB(0x427fed), TextRange{40, 4});
  message.setUnderline_range(UnderlineStyle::Single, TextRange{40, 4});
  auto text = Label::labelWithFrame(RectMake(12, 8, 196, 70));
  text->setFont(font("Corvina-Regular", 14));
  text->setNumberOfLines(0);
  text->setAttributedText(message);
  bubble->addSubview(text);
  auto check = CheckView::make(RectMake(248, 330, 20, 20));
  // drawRect paints just two strokes, so the rest of the view has to let the background through.
  check->setOpaque(false);
  content->addSubview(check);

  // A rotated, half-transparent card with a border and a round mask.
  auto card = View::viewWithFrame(RectMake(200, 380, 90, 60));
  card->setBackgroundColor(colorFromRGB(0xffe168));
  card->layer()->setBorderWidth(2);
  card->layer()->setBorderColor(colorFromRGB(0xc5c5c5));
  card->layer()->setCornerRadius(8);
  card->setAlpha(0.8f);
  card->setTransform(AffineTransform::rotation(-0.2));
  card->addSubview(label(RectMake(8, 8, 74, 44), "Tilted", font("Corvina-BoldItalic", 16), colorFromRGB(0x262626)));
  content->addSubview(card);
  auto masked = View::viewWithFrame(RectMake(40, 380, 120, 60));
  masked->setBackgroundColor(colorFromRGB(0xdd4b39));
  auto shape = Layer::layer();
  // Centred in the 120-point holder: (120 - 60) / 2 = 30. The holder has no colour of its own, so
  // the mask leaves only the disc of the red view showing.
  shape->setFrame(RectMake(30, 0, 60, 60));
  shape->setEllipse(true);
  shape->setBackgroundColor(Color{0, 0, 0, 1});
  auto shapeHolder = Layer::layer();
  shapeHolder->setFrame(RectMake(0, 0, 120, 60));
  shapeHolder->addSublayer(shape);
  masked->layer()->setMask(shapeHolder);
  content->addSubview(masked);

  // The footer stays at the bottom of any screen.
  auto footer = label(RectMake(0, 450, w, 30), "320 points wide", font("Corvina-Regular", 12), colorFromRGB(0x737373));
  footer->setTextAlignment(TextAlignment::Center);
  footer->setBackgroundColor(colorFromRGB(0xdbdbdb));
  footer->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  content->addSubview(footer);

  content->addSubview(bar);  // in front, so its shadow falls on the rows
  // Must follow the addSubview calls, since a resize moves only the subviews already there. On a
  // 568-point screen the content grows by 88, and the footer's top goes from 450 to 538.
  content->setFrame(root->bounds());
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  return window;
}

}  // namespace plat::demo
