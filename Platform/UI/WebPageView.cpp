/*
 * Draws a web page as labels, text fields and buttons in a scroll view. An inner page object loads
 * and submits; its delegate, the Relay, renders when a load finishes and hands events on to the
 * outer view's delegate. render cuts hidden elements out of the HTML, splits the rest into text
 * blocks and builds views for the forms, using the string helpers above it. forms_ follows the
 * page's own form numbering, which submit relies on, and renderGeneration_ tells queued work
 * whether its page is still the one drawn.
 */
#include "Platform/UI/WebPageView.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/Button.h"

namespace plat {

namespace {

// Works byte by byte, so the result is as long as the input and an offset found in the lowered
// copy is valid in the original. The helpers below search one and cut from the other on that
// basis. The unsigned char parameter matters because tolower is undefined for negative values,
// which bytes of UTF-8 text can be.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The value of attribute `name` in a tag's text, quoted or not.
// The character an entity at `text[*i]` stands for, appended to `out` and
// `*i` moved past it; false (nothing moved) when none of ours starts there.
// `text` is matched as given: a caller that takes entities in any case
// passes its lowered copy.
bool takeEntity(const std::string& text, size_t* i, std::string* out) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},    {"&quot;", "\""},
      {"&#39;", "'"}, {"&#x27;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
  for (const auto& [entity, value] : entities) {
    const size_t length = std::strlen(entity);
    // compare clips at the end of the text, so an entity cut short there does not match and
    // nothing is read past the end.
    if (text.compare(*i, length, entity) == 0) {
      *out += value;
      *i += length;
      return true;
    }
  }
  return false;
}

// Finds the attribute's name in a lowered copy and cuts the value from the original, so the value
// keeps its case. `name` has to be given in lower case. An absent attribute and an empty one both
// give an empty string, and entities in the value are left as they are.
std::string attribute(const std::string& tag, const std::string& name) {
  const std::string low = lower(tag);
  size_t at = 0;
  while ((at = low.find(name, at)) != std::string::npos) {
    // Whitespace is required in front, so looking for id passes over the end of data-id. With the
    // check for an equals sign below, it also passes over a longer name that merely begins with
    // the one wanted.
    const bool startsWord = at > 0 && std::isspace(static_cast<unsigned char>(low[at - 1]));
    size_t p = at + name.size();
    while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) ++p;
    if (!startsWord || p >= low.size() || low[p] != '=') {
      at += name.size();
      continue;
    }
    ++p;
    while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) ++p;
    if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
      const char q = tag[p];
      // A quote that is never closed takes the rest of the tag as the value.
      const size_t end = tag.find(q, p + 1);
      return tag.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    }
    size_t end = p;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>' && tag[end] != '/') ++end;
    return tag.substr(p, end - p);
  }
  return {};
}

}  // namespace

// Makes one pass over the HTML, dropping tags, turning block tags into line breaks and folding
// whitespace. The result has no space or line break at its end, and markup without text gives an
// empty string, which callers use to skip a block or label.
std::string textOfHTML(const std::string& html) {
  std::string out;
  const std::string low = lower(html);
  size_t i = 0;
  // Ends the current line at most once: a closing div followed by an opening p gives one break,
  // not two, and nothing is added while the output is still empty.
  auto newline = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out.back() != '\n') out += '\n';
  };
  while (i < html.size()) {
    if (html[i] == '<') {
      const size_t end = html.find('>', i);
      // A tag that never ends drops the rest of the input.
      if (end == std::string::npos) break;
      std::string name = low.substr(i + 1, end - i - 1);
      const bool closing = !name.empty() && name[0] == '/';
      if (closing) name.erase(0, 1);
      // Cuts off attributes and the slash of a self-closing tag, so "br/" and "br class=x" both
      // become "br".
      name = name.substr(0, name.find_first_of(" \t\n\r/"));
      // What is inside these is not text of the page.
      if (!closing && (name == "script" || name == "style" || name == "head" || name == "title")) {
        const size_t close = low.find("</" + name, end);
        i = close == std::string::npos ? html.size() : low.find('>', close) + 1;
        continue;
      }
      static const std::set<std::string> blocks = {"p", "div", "br", "h1", "h2", "h3", "h4", "h5", "h6", "li",
                                                    "tr", "form", "section", "article", "header", "footer", "ul", "ol"};
      // The slash was removed above, so opening and closing tags both break the line.
      if (blocks.count(name)) newline();
      i = end + 1;
      continue;
    }
    if (html[i] == '&') {
      // The lowered copy makes entities match in any case. An ampersand that starts no known
      // entity falls through and is copied as itself.
      if (takeEntity(low, &i, &out)) continue;
    }
    const char c = html[i++];
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A run of whitespace becomes one space, and none is written at the start of a line: "a",
      // two spaces, a line break and "b" come out as "a b".
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

// Walks the tags looking only for h1 to h6 and pre; what lies between them goes through textOfHTML
// as one Text block. For Hi, an h2 holding A, then yo, the result is Text "Hi", Heading "A", Text
// "yo". Blocks keep page order and none has empty text.
std::vector<HTMLBlock> blocksOfHTML(const std::string& html) {
  std::vector<HTMLBlock> blocks;
  const std::string low = lower(html);
  auto addText = [&](size_t from, size_t to) {
    if (to <= from) return;
    std::string text = textOfHTML(html.substr(from, to - from));
    if (!text.empty()) blocks.push_back({HTMLBlock::Kind::Text, std::move(text)});
  };
  // Preformatted text keeps its lines; its paragraphs (blank lines between)
  // are blocks of their own, so that no block is a whole licence long.
  auto addPreformatted = [&](const std::string& inner) {
    // Runs of plain text are copied whole: a licences page is half a
    // megabyte of it.
    std::string decoded;
    // Decoding only shortens the text, so this one allocation is enough.
    decoded.reserve(inner.size());
    for (size_t i = 0; i < inner.size();) {
      const size_t special = inner.find_first_of("<&", i);
      decoded.append(inner, i, special == std::string::npos ? std::string::npos : special - i);
      if (special == std::string::npos) break;
      i = special;
      // Tags inside preformatted text are dropped without adding a break; only the line breaks in
      // the source count.
      if (inner[i] == '<') {
        const size_t close = inner.find('>', i);
        i = close == std::string::npos ? inner.size() : close + 1;
        continue;
      }
      if (!takeEntity(inner, &i, &decoded)) decoded += inner[i++];
    }
    size_t at = 0;
    while (at < decoded.size()) {
      size_t gap = decoded.find("\n\n", at);
      if (gap == std::string::npos) gap = decoded.size();
      std::string paragraph = decoded.substr(at, gap - at);
      while (!paragraph.empty() && (paragraph.back() == '\n' || paragraph.back() == ' ')) paragraph.pop_back();
      while (!paragraph.empty() && paragraph.front() == '\n') paragraph.erase(0, 1);
      if (!paragraph.empty()) blocks.push_back({HTMLBlock::Kind::Preformatted, std::move(paragraph)});
      // Steps over both line breaks. With three in a row, as in "a\n\n\nb", the next paragraph
      // starts with the third, which the loop above strips, leaving "a" and "b". After the last
      // paragraph this lands past the end and stops the loop.
      at = gap + 2;
    }
  };
  size_t from = 0;
  for (size_t at = low.find('<'); at != std::string::npos; at = low.find('<', at + 1)) {
    // The digit keeps out header and hr, and the character after it must end the name, so h10 is
    // no heading. The same end check keeps a name that only begins with pre from counting as one.
    const bool heading = low.size() > at + 2 && low[at + 1] == 'h' && low[at + 2] >= '1' && low[at + 2] <= '6' &&
                         (low.size() == at + 3 || low[at + 3] == '>' || std::isspace(static_cast<unsigned char>(low[at + 3])));
    const bool pre = low.compare(at, 4, "<pre") == 0 &&
                     (low.size() == at + 4 || low[at + 4] == '>' || std::isspace(static_cast<unsigned char>(low[at + 4])));
    if (!heading && !pre) continue;
    const std::string name = heading ? low.substr(at + 1, 2) : "pre";
    const size_t open = low.find('>', at);
    if (open == std::string::npos) break;
    const size_t close = low.find("</" + name, open);
    // An element that is not closed runs to the end of the page.
    const size_t end = close == std::string::npos ? html.size() : low.find('>', close);
    addText(from, at);
    const std::string inner = html.substr(open + 1, (close == std::string::npos ? html.size() : close) - open - 1);
    if (heading) {
      std::string text = textOfHTML(inner);
      if (!text.empty()) blocks.push_back({HTMLBlock::Kind::Heading, std::move(text)});
    } else {
      addPreformatted(inner);
    }
    from = end == std::string::npos ? html.size() : end + 1;
    // The loop searches from at + 1, so this resumes exactly at `from`, the first character after
    // the closing tag. Tags inside the element just handled are not looked at again.
    at = from == 0 ? 0 : from - 1;
    if (from >= html.size()) break;
  }
  addText(from, html.size());
  return blocks;
}

// Copies what lies between forms and puts a line break in place of each form. A form with no
// closing tag takes everything after it away too.
std::string htmlWithoutForms(const std::string& html) {
  const std::string low = lower(html);
  std::string out;
  size_t from = 0;
  for (size_t at = low.find("<form"); at != std::string::npos; at = low.find("<form", from)) {
    out += html.substr(from, at - from);
    const size_t close = low.find("</form", at);
    const size_t end = close == std::string::npos ? std::string::npos : low.find('>', close);
    if (end == std::string::npos) return out;
    // The form is a block of its own: the text around it does not run on.
    out += "<br>";
    from = end + 1;
  }
  return out + html.substr(std::min(from, html.size()));
}

// Returns the half-open range from the element's opening bracket to just past its closing tag, as
// offsets into `html`. The id is compared with its case, the first element carrying it wins, and
// an empty id matches nothing, so elements without an id are never picked.
std::optional<std::pair<size_t, size_t>> elementRangeWithId(const std::string& html, const std::string& elementId) {
  if (elementId.empty()) return std::nullopt;
  const std::string low = lower(html);
  auto nameAt = [&](size_t at) {
    size_t end = at;
    while (end < low.size() && (std::isalnum(static_cast<unsigned char>(low[end])) || low[end] == '-')) ++end;
    return low.substr(at, end - at);
  };
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    const size_t tagEnd = html.find('>', at);
    if (tagEnd == std::string::npos) return std::nullopt;
    const std::string name = nameAt(at + 1);
    if (name.empty()) continue;  // a closing tag, a comment or a declaration
    const std::string tag = html.substr(at, tagEnd - at);
    if (attribute(tag, "id") != elementId) continue;
    static const std::set<std::string> empty = {"input", "img", "br", "hr", "meta", "link", "area", "source", "wbr"};
    // Elements that have no content, by kind or by a closing slash, end with their own tag, so no
    // closing tag is looked for.
    if (empty.count(name) || (tagEnd > at && html[tagEnd - 1] == '/')) return std::make_pair(at, tagEnd + 1);
    // The closing tag that matches, with nested elements of the same kind counted.
    int depth = 1;
    for (size_t p = low.find('<', tagEnd); p != std::string::npos; p = low.find('<', p + 1)) {
      const bool closing = p + 1 < low.size() && low[p + 1] == '/';
      if (nameAt(p + (closing ? 2 : 1)) != name) continue;
      const size_t end = low.find('>', p);
      if (end == std::string::npos) break;
      // For a div holding another div, depth goes 1, 2 at the inner opening tag, 1 at its closing
      // tag and 0 at the outer one, where the range ends. Self-closing tags of the same name do
      // not count.
      if (!closing && low[end - 1] != '/') ++depth;
      if (closing && --depth == 0) return std::make_pair(at, end + 1);
    }
    // No matching closing tag was found, so the element reaches to the end of the page.
    return std::make_pair(at, html.size());
  }
  return std::nullopt;
}

// Collects the words to show beside inputs, keyed by input name, and on buttons, keyed by name and
// value together. The input pass has to come first: it fills nameOfId for the labels and stores
// placeholders, which a label then overwrites. An input named user with placeholder Login and a
// label reading Name ends up as "Name".
FormControlTexts formControlTextsOfHTML(const std::string& html) {
  FormControlTexts texts;
  const std::string low = lower(html);
  auto tagAt = [&](size_t at) {
    const size_t end = html.find('>', at);
    return html.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  // Inputs by id, for a label that names the one it is for, and their
  // placeholders, for an input with no label.
  std::map<std::string, std::string> nameOfId;
  for (size_t at = low.find("<input"); at != std::string::npos; at = low.find("<input", at + 6)) {
    const std::string tag = tagAt(at), name = attribute(tag, "name"), id = attribute(tag, "id"),
                      placeholder = attribute(tag, "placeholder");
    if (!id.empty()) nameOfId[id] = name;
    if (!placeholder.empty() && !name.empty()) texts.inputLabels[name] = placeholder;
  }
  // The text between a tag and its closing one; npos when it is not closed.
  auto inner = [&](size_t at, const std::string& element, std::string* tag) -> std::optional<std::string> {
    *tag = tagAt(at);
    // tagAt leaves out the closing bracket, hence the 1 added to reach the content.
    const size_t open = at + tag->size() + 1, close = low.find("</" + element, open);
    if (close == std::string::npos || open > close) return std::nullopt;
    return html.substr(open, close - open);
  };
  for (size_t at = low.find("<label"); at != std::string::npos; at = low.find("<label", at + 6)) {
    std::string tag;
    const auto content = inner(at, "label", &tag);
    // No closing label tag follows this one, so none follows any later label either and the search
    // can stop.
    if (!content) break;
    const std::string text = textOfHTML(*content);
    if (text.empty()) continue;
    const std::string contentLow = lower(*content);
    // An input inside the label takes precedence over the label's "for" attribute. A label without
    // "for" looks up an empty id, which is never in nameOfId.
    const size_t input = contentLow.find("<input");
    std::string name;
    if (input != std::string::npos) {
      const size_t end = content->find('>', input);
      name = attribute(content->substr(input, end == std::string::npos ? std::string::npos : end - input), "name");
    } else if (auto found = nameOfId.find(attribute(tag, "for")); found != nameOfId.end()) {
      name = found->second;
    }
    if (!name.empty()) texts.inputLabels[name] = text;
  }
  for (size_t at = low.find("<button"); at != std::string::npos; at = low.find("<button", at + 7)) {
    std::string tag;
    const auto content = inner(at, "button", &tag);
    if (!content) break;
    const std::string text = textOfHTML(*content);
    if (!text.empty()) texts.buttonTexts[{attribute(tag, "name"), attribute(tag, "value")}] = text;
  }
  return texts;
}

// Stands between the inner page and the outer view's delegate. It passes the outer view as the
// sender, so a delegate sees the view it was set on and not the inner page. The view is held
// weakly, so the relay does not keep it alive; once it is gone, events are dropped.
struct WebPageView::Relay : WebViewDelegate {
  std::weak_ptr<View> outer;
  std::shared_ptr<WebPageView> view() const { return std::static_pointer_cast<WebPageView>(outer.lock()); }
  bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const URLRequest& r, WebViewNavigationType t) override {
    auto v = view();
    auto d = v ? v->WebView::delegate() : nullptr;
    // With no view or no delegate to ask, the load goes ahead.
    return !d || d->webView_shouldStartLoadWithRequest_navigationType(*v, r, t);
  }
  void webViewDidStartLoad(WebView&) override {
    if (auto v = view())
      if (auto d = v->WebView::delegate()) d->webViewDidStartLoad(*v);
  }
  void webViewDidFinishLoad(WebView&) override {
    auto v = view();
    if (!v) return;
    // A new page shows all of itself until it is told otherwise.
    v->hiddenElementIds_.clear();
    // Rendering comes before the delegate hears of the load, so fieldNamed and submitButtons
    // already answer for the new page when it does.
    v->render();
    if (auto d = v->WebView::delegate()) d->webViewDidFinishLoad(*v);
  }
  void webView_didFailLoadWithError(WebView&, const Error& e) override {
    if (auto v = view())
      if (auto d = v->WebView::delegate()) d->webView_didFailLoadWithError(*v, e);
  }
};

std::shared_ptr<WebPageView> WebPageView::webPageViewWithFrame(Rect frame) {
  auto v = make<WebPageView>(frame);
  v->configureScrollView();
  v->setBackgroundColor(colorFromRGB(0xffffff));
  v->page_ = ScriptedWebView::webView();
  v->relay_ = std::make_shared<Relay>();
  // Set before the relay becomes the page's delegate, so no event reaches it without a view. It
  // needs the shared pointer that make returns, which is why this is not done in a constructor.
  v->relay_->outer = v;
  v->page_->setDelegate(v->relay_);
  return v;
}

// Returns the first field with that name, or null when the form or the name is unknown. Fields
// belong to the last render; a new one replaces them, so look them up again after it.
std::shared_ptr<TextField> WebPageView::fieldNamed(size_t form, const std::string& name) const {
  if (form >= forms_.size()) return nullptr;
  for (const auto& [n, f] : forms_[form].fields)
    if (n == name) return f;
  return nullptr;
}

std::vector<std::shared_ptr<Button>> WebPageView::submitButtons(size_t form) const {
  return form < forms_.size() ? forms_[form].buttons : std::vector<std::shared_ptr<Button>>{};
}

// Rebuilds everything drawn from the page's current HTML, top to bottom: title, text blocks, then
// each form's controls. It discards typed text and scrolls back to the start;
// renderKeepingWhatWasTyped wraps it where the text must survive.
void WebPageView::render() {
  // Loops over a copy, because removing a view changes the subview list. Tag 77 marks the views
  // placed by rendering, so other subviews of the scroll view stay.
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews()))
    if (s->tag() == 77) s->removeFromSuperview();
  forms_.clear();
  const std::string& page = page_->html();
  // What is hidden is left out of the page as drawn: its text, and the
  // forms that start inside it.
  std::vector<std::pair<size_t, size_t>> hiddenRanges;
  for (const auto& id : hiddenElementIds_)
    if (const auto range = elementRangeWithId(page, id)) hiddenRanges.push_back(*range);
  // Sorted by start, so that one pass can cut them out even when they nest or overlap.
  std::sort(hiddenRanges.begin(), hiddenRanges.end());
  std::string html;
  size_t from = 0;
  for (const auto& [start, end] : hiddenRanges) {
    if (start > from) html += page.substr(from, start - from);
    // max keeps a nested range from moving back: after 10 to 50, a range 20 to 30 leaves `from` at
    // 50, so nothing hidden is copied.
    from = std::max(from, end);
  }
  if (from < page.size()) html += page.substr(from);
  auto isHidden = [&](size_t at) {
    for (const auto& [start, end] : hiddenRanges)
      if (at >= start && at < end) return true;
    return false;
  };
  // The page model's forms in its own order: each from "<form" to the
  // next "</form>".
  std::vector<bool> formHidden;
  {
    // Scans the whole page and not the cut copy: leaving hidden forms out here would shift the
    // index of those after them.
    const std::string lowPage = lower(page);
    for (size_t at = lowPage.find("<form"); at != std::string::npos;) {
      formHidden.push_back(isHidden(at));
      const size_t end = lowPage.find("</form>", at);
      if (end == std::string::npos) break;
      at = lowPage.find("<form", end);
    }
  }
  // A form's text is what its controls say; it is drawn with them.
  text_ = textOfHTML(htmlWithoutForms(html));
  const FormControlTexts controlTexts = formControlTextsOfHTML(html);
  const float width = bounds().size.width, inner = std::max(0.0f, width - 16);
  // Remembered so that layoutSubviews can tell a change of width from any other layout pass, and
  // so that later turns use the same width.
  renderedWidth_ = width;
  float y = 8;
  // Stacks views downwards with margins of 8. At width 320 the inner width is 304, and a label 16
  // high placed at y 8 moves y to 32.
  auto place = [&](const std::shared_ptr<View>& v, float h) {
    v->setFrame(Rect::make(8, y, inner, h));
    v->setTag(77);
    addSubview(v);
    y += h + 8;
  };
  if (!page_->title().empty()) {
    auto t = Label::labelWithFrame(Rect{});
    t->setFont(Font::boldSystemFontOfSize(17));
    t->setText(page_->title());
    place(t, t->sizeThatFits(Size{inner, 0}).height);
  }
  // The body block by block: headings in bold, preformatted text with its
  // own lines, the text between them in paragraphs. A first heading that
  // only repeats the title is not shown twice.
  pendingBlocks_ = blocksOfHTML(htmlWithoutForms(html));
  if (!pendingBlocks_.empty() && pendingBlocks_.front().kind == HTMLBlock::Kind::Heading &&
      pendingBlocks_.front().text == page_->title())
    pendingBlocks_.erase(pendingBlocks_.begin());
  nextPendingBlock_ = 0;
  pendingY_ = y;
  // The new number makes any turn still queued for an earlier render stop when it runs.
  const uint64_t generation = ++renderGeneration_;
  // A long page without forms shows its first screens at once and is
  // filled in over the next turns of the main queue: laid out whole, the
  // licences page held the window for seconds before it appeared.
  const bool inTurns = page_->forms().empty() && pendingBlocks_.size() > kBlocksPerTurn;
  placePendingBlocks(inTurns ? kBlocksPerTurn : pendingBlocks_.size(), inTurns ? bounds().size.height * 2 : -1);
  // The blocks moved pendingY_, and the form controls go below them. Blocks are left for later
  // only when the page has no forms, so later text cannot land on controls.
  y = pendingY_;
  if (nextPendingBlock_ < pendingBlocks_.size()) placeRestInLaterTurns(generation);
  // Input types from the page itself: hidden inputs are not shown and
  // password inputs hide what is typed.
  std::set<std::string> hidden, secret;
  const std::string low = lower(html);
  for (size_t at = low.find("<input"); at != std::string::npos; at = low.find("<input", at + 6)) {
    const size_t end = html.find('>', at);
    const std::string tag = html.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string type = lower(attribute(tag, "type")), name = attribute(tag, "name");
    if (type == "hidden") hidden.insert(name);
    if (type == "password") secret.insert(name);
  }
  const auto forms = page_->forms();
  for (size_t fi = 0; fi < forms.size(); ++fi) {
    FormViews views;
    // A hidden form keeps its place in the numbering, with nothing shown.
    if (fi < formHidden.size() && formHidden[fi]) {
      // The empty entry keeps forms_ in step with the page's forms, so the index given to submit
      // still names the right one.
      forms_.push_back(std::move(views));
      continue;
    }
    for (const auto& [name, value] : forms[fi].inputs) {
      if (hidden.count(name)) continue;
      auto label = Label::labelWithFrame(Rect{});
      label->setFont(Font::systemFontOfSize(13));
      label->setTextColor(colorFromRGB(0x6d6d72));
      const auto labelled = controlTexts.inputLabels.find(name);
      // The label's text or the placeholder if the page has one, otherwise the input's bare name.
      label->setText(labelled != controlTexts.inputLabels.end() ? labelled->second : name);
      place(label, 16);
      auto field = TextField::textFieldWithFrame(Rect{});
      field->setText(value);
      field->setSecureTextEntry(secret.count(name) > 0);
      field->layer()->setBorderWidth(0.5f);
      field->layer()->setBorderColor(colorFromRGB(0xc8c7cc));
      place(field, 30);
      attachReturnKey(field, fi);
      views.fields.emplace_back(name, field);
    }
    auto buttons = forms[fi].buttons;
    // A form without a button of its own still gets one, with an empty name, so that it can be
    // sent.
    if (buttons.empty()) buttons.emplace_back("", "Submit");
    std::weak_ptr<View> weak = weakSelf<View>();
    for (const auto& [name, value] : buttons) {
      auto b = Button::buttonWithType(ButtonType::System);
      // A <button> says its own text; an <input type=submit> its value.
      const auto said = controlTexts.buttonTexts.find({name, value});
      b->setTitle_forState(said != controlTexts.buttonTexts.end() ? said->second : value.empty() ? "Submit" : value,
                           kControlStateNormal);
      const std::string action = "webSubmit";
      // The view owns the button and the button keeps this handler, so a strong reference to the
      // view would be a cycle that keeps both alive. The name is copied because the list it comes
      // from ends with this pass of the loop.
      b->setActionHandler(action, [weak, fi, name = name](const std::shared_ptr<Responder>&) {
        if (auto self = std::static_pointer_cast<WebPageView>(weak.lock())) self->submit(fi, name);
      });
      b->addTarget_action_forControlEvents(b, action, kControlEventTouchUpInside);
      place(b, 44);
      views.buttons.push_back(b);
    }
    forms_.push_back(std::move(views));
  }
  // For a page filled in by turns this covers only the blocks placed so far; each later turn sets
  // it again.
  setContentSize(Size{width, y});
  setContentOffset(minimumContentOffset());
}

// Places at least `count` blocks if there are that many, then goes on while the next one would
// start above `until`; a negative `until` leaves only the count. With count 2 and until 900, two
// blocks ending at 300 are followed by more until pendingY_ reaches 900. Position and next block
// are kept in members, so the next call carries on from there.
void WebPageView::placePendingBlocks(size_t count, float until) {
  const float inner = std::max(0.0f, renderedWidth_ - 16);
  for (size_t placed = 0; nextPendingBlock_ < pendingBlocks_.size() && (placed < count || (until >= 0 && pendingY_ < until));
       ++placed) {
    const HTMLBlock& block = pendingBlocks_[nextPendingBlock_++];
    auto body = Label::labelWithFrame(Rect{});
    body->setFont(block.kind == HTMLBlock::Kind::Heading        ? Font::boldSystemFontOfSize(17)
                  : block.kind == HTMLBlock::Kind::Preformatted ? Font::systemFontOfSize(13)
                                                                : Font::systemFontOfSize(15));
    body->setNumberOfLines(0);
    body->setLineBreakMode(LineBreakMode::WordWrap);
    body->setText(block.text);
    const float h = body->sizeThatFits(Size{inner, 0}).height;
    body->setFrame(Rect::make(8, pendingY_, inner, h));
    body->setTag(77);
    addSubview(body);
    pendingY_ += h + 8;
  }
  // An empty list is the sign that all is placed; placeRestInLaterTurns checks it before queuing
  // another turn.
  if (nextPendingBlock_ >= pendingBlocks_.size()) pendingBlocks_.clear();
}

// Queues one batch and, while blocks remain, queues itself again, so other work on the main queue
// can run between batches. The weak reference lets the view go away in the meantime.
void WebPageView::placeRestInLaterTurns(uint64_t generation) {
  std::weak_ptr<View> weak = weakSelf<View>();
  DispatchQueue::mainQueue()->async([weak, generation] {
    auto self = std::static_pointer_cast<WebPageView>(weak.lock());
    // A page drawn again since has blocks of its own.
    if (!self || self->renderGeneration_ != generation) return;
    self->placePendingBlocks(kBlocksPerTurn, -1);
    self->setContentSize(Size{self->renderedWidth_, self->pendingY_});
    if (!self->pendingBlocks_.empty()) self->placeRestInLaterTurns(generation);
  });
}

void WebPageView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Nothing is drawn again while renderedWidth_ is negative or the width is unchanged, so
  // scrolling and changes of height are cheap. The exact comparison works because renderedWidth_
  // was copied from the same bounds.
  if (renderedWidth_ < 0 || bounds().size.width == renderedWidth_) return;
  renderKeepingWhatWasTyped();
}

// The texts are copied out first because render clears forms_ and makes new fields. They are put
// back by form index and name, and a field that no longer exists is passed over.
void WebPageView::renderKeepingWhatWasTyped() {
  std::vector<std::vector<std::pair<std::string, std::string>>> typed;
  for (const auto& form : forms_) {
    typed.emplace_back();
    for (const auto& [name, field] : form.fields) typed.back().emplace_back(name, field->text());
  }
  render();
  for (size_t fi = 0; fi < typed.size(); ++fi)
    for (const auto& [name, text] : typed[fi])
      if (auto field = fieldNamed(fi, name)) field->setText(text);
}

// Gathers the text of the form's drawn fields and hands it to the page with the name of the button
// pressed, which is empty for the added Submit button. An index beyond the forms now drawn does
// nothing.
void WebPageView::submit(size_t form, const std::string& button) {
  if (form >= forms_.size()) return;
  std::map<std::string, std::string> values;
  for (const auto& [name, field] : forms_[form].fields) values[name] = field->text();
  // The values are already copied, so whatever giving up focus sets off cannot change what is
  // sent.
  if (auto r = Responder::currentFirstResponder()) r->resignFirstResponder();
  page_->submitForm_values_button(form, values, button);
}

}  // namespace plat
