// The web view the screens show: the page model (ScriptedWebView: real
// HTTP, cookies, forms) drawn as a simple page in a scroll view — the
// title, the body's blocks (headings in bold, preformatted text with its
// lines, paragraphs), and each form's visible inputs as text fields
// (passwords hidden) under their labels, with its submit buttons showing
// their text, which submit what was typed. A long page without forms shows
// its first screens at once and the rest over the next main-queue turns.
// It draws no images, styles, tables or page scripts, and links show as
// plain text. Its delegate hears everything the page model tells, as from
// this view.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TextField.h"
#include "Platform/Web/ScriptedWebView.h"

namespace plat {

// The body of a page as it is drawn, block by block: each heading (h1 to
// h6) a block, preformatted text (pre) with its lines kept, one block per
// paragraph, and the text between them as textOfHTML reads it.
struct HTMLBlock {
  enum class Kind { Text, Heading, Preformatted };
  Kind kind = Kind::Text;
  std::string text;
};
std::vector<HTMLBlock> blocksOfHTML(const std::string& html);

class WebPageView : public ScrollView, public WebView {
 public:
  static std::shared_ptr<WebPageView> webPageViewWithFrame(Rect frame);
  const char* appearanceKind() const override { return "WebView"; }

  void loadRequest(const URLRequest& request) override { page_->loadRequest(request); }
  void loadHTMLString_baseURL(const std::string& html, const std::optional<URL>& baseURL) override {
    page_->loadHTMLString_baseURL(html, baseURL);
  }
  void stopLoading() override { page_->stopLoading(); }
  void reload() override { page_->reload(); }
  void goBack() override { page_->goBack(); }
  void goForward() override { page_->goForward(); }
  bool canGoBack() const override { return page_->canGoBack(); }
  bool canGoForward() const override { return page_->canGoForward(); }
  bool isLoading() const override { return page_->isLoading(); }
  std::optional<URLRequest> request() const override { return page_->request(); }
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override {
    return page_->stringByEvaluatingJavaScriptFromString(script);
  }

  // Both bases have a delegate: the scroll view's and the page's.
  using WebView::delegate;
  using WebView::setDelegate;
  std::shared_ptr<ScriptedWebView> page() const { return page_; }
  // The body's text as shown.
  const std::string& shownText() const { return text_; }
  // The fields of form `form` by input name, and its submit buttons.
  std::shared_ptr<TextField> fieldNamed(size_t form, const std::string& name) const;
  std::vector<std::shared_ptr<Button>> submitButtons(size_t form) const;
  // Puts `value` into the shown field of the input whose element id is
  // `elementId` (the page's own pre-fill, with no script involved); false
  // when the page has no such input.
  bool setValue_forElementWithId(const std::string& value, const std::string& elementId);
  // Leaves the element whose id is `elementId`, with all it holds (text,
  // fields, buttons), out of the page as shown, as the page's own style
  // could, with no script involved; the next page loaded shows all of its
  // own again. False when the page has no such element.
  bool hideElementWithId(const std::string& elementId);
  // Back and forward through the pages followed.
  bool goBackIfPossible();
  // A page drawn before its view had its width is drawn again at the width
  // it gets, with what was typed kept.
  void layoutSubviews() override;

 protected:
  WebPageView() = default;
  friend class View;

 private:
  struct Relay;
  struct FieldReturn;
  // Return in a field submits its form, as its first button would.
  void attachReturnKey(const std::shared_ptr<TextField>& field, size_t form);
  struct FormViews {
    std::vector<std::pair<std::string, std::shared_ptr<TextField>>> fields;
    std::vector<std::shared_ptr<Button>> buttons;
  };
  void render();
  // Adds the next `count` pending body blocks under what is drawn, and
  // more while the body ends above `until` (points; negative: no such end).
  void placePendingBlocks(size_t count, float until);
  void placeRestInLaterTurns(uint64_t generation);
  static constexpr size_t kBlocksPerTurn = 40;
  // Drawn again with what was typed kept in the fields that remain.
  void renderKeepingWhatWasTyped();
  void submit(size_t form, const std::string& button);

  std::shared_ptr<ScriptedWebView> page_;
  std::shared_ptr<Relay> relay_;
  std::shared_ptr<FieldReturn> fieldReturn_;
  std::string text_;
  std::vector<FormViews> forms_;
  std::vector<std::string> hiddenElementIds_;
  float renderedWidth_ = -1;  // points; -1 before the first page
  // The body's blocks still to be drawn, from nextPendingBlock_ on, under
  // pendingY_; each render starts a new generation.
  std::vector<HTMLBlock> pendingBlocks_;
  size_t nextPendingBlock_ = 0;
  float pendingY_ = 0;
  uint64_t renderGeneration_ = 0;
};

// The readable text of an HTML page: no markup, scripts or styles, blocks
// as lines, the common entities decoded, blanks collapsed.
std::string textOfHTML(const std::string& html);

// The page without its forms, whose text their controls show.
std::string htmlWithoutForms(const std::string& html);
// Where the element with id `elementId` stands in the page: from its start
// tag to the end of its closing tag (nested elements of its kind counted),
// or to the end of the page when it is never closed; nothing when no
// element has that id. Ids are compared exactly.
std::optional<std::pair<size_t, size_t>> elementRangeWithId(const std::string& html, const std::string& elementId);
// What a page's form controls say: each input's label (the <label> around
// it or naming its id, else its placeholder) by input name, and each
// <button>'s text by its name and value.
struct FormControlTexts {
  std::map<std::string, std::string> inputLabels;
  std::map<std::pair<std::string, std::string>, std::string> buttonTexts;
};
FormControlTexts formControlTextsOfHTML(const std::string& html);

}  // namespace plat
