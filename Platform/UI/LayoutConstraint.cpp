/*
 * Turns visual format strings into constraints, and solves a view's constraints into subview
 * frames. For a format, blanks are stripped, a one-pass reader walks the text and emits a
 * constraint as soon as both of its sides are known, and a failed read yields none. For layout,
 * each view that a constraint mentions gets four solver unknowns on first mention, attributes
 * become linear expressions over them, and only when all constraints are in are the values read
 * back, rounded and set as frames. Solving happens in coordinates whose zero is the corner of the
 * owner's visible bounds, so the bounds origin is taken off on the way in and added back on the
 * way out.
 */
#include "Platform/UI/LayoutConstraint.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "Platform/UI/ConstraintSolver.h"

namespace plat {

namespace {
// The standard gaps of the visual format: between views, and from the
// superview's edge.
constexpr float kStandardSpacing = 8;
constexpr float kStandardEdgeSpacing = 20;
}  // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
    const std::shared_ptr<View>& first, LayoutAttribute firstAttribute, LayoutRelation relation,
    const std::shared_ptr<View>& second, LayoutAttribute secondAttribute, float multiplier, float constant) {
  std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
  // Both items are kept as weak references, so a constraint never keeps a view alive, and
  // firstItem() and secondItem() can return null later.
  c->first_ = first;
  c->firstAttribute_ = firstAttribute;
  c->relation_ = relation;
  c->second_ = second;
  // Without a second item the attribute is forced to NotAnAttribute, whatever the caller passed,
  // so the stored pair stays consistent.
  c->secondAttribute_ = second ? secondAttribute : LayoutAttribute::NotAnAttribute;
  c->multiplier_ = multiplier;
  c->constant_ = constant;
  return c;
}

// The visual format, read left to right:
//   [H:|V:] [|connection] view (connection view)* [connection|]
//   view        = "[" name ("(" predicate ("," predicate)* ")")? "]"
//   connection  = "" | "-" | "-" predicates "-"
//   predicate   = (==|>=|<=)? (number|metric|view name) ("@" priority)?
namespace {

// One condition read from the format. The defaults matter: a bare Predicate{} means "equal to 0,
// required", which is how touching views are expressed. When `view` is set the constant stays 0,
// so "[b(==a)]" gives b's size equal to a's.
struct Predicate {
  LayoutRelation relation = LayoutRelation::Equal;
  float constant = 0;
  std::string view;  // set when relative to another view
  float priority = kLayoutPriorityRequired;
};

// A recursive descent reader around one cursor, pos_. Each parsing method moves the cursor past
// what it accepts and returns false once an error is set. It expects text without blanks, holds
// references to the text and both maps, which must outlive it, and serves for one read, as the
// cursor is not rewound.
class FormatReader {
 public:
  FormatReader(const std::string& text, const std::map<std::string, float>& metrics,
               const std::map<std::string, std::shared_ptr<View>>& views)
      : s_(text), metrics_(metrics), views_(views) {}

  // Appends to `out` while parsing, so after a false return it may hold part of the line and the
  // caller must drop it. "H:|-10-[a]-[b(==a)]-|" yields a.leading == super.leading + 10, b.width
  // == a.width, b.leading == a.trailing + 8 and super.trailing == b.trailing + 20.
  bool read(uint32_t options, std::vector<std::shared_ptr<LayoutConstraint>>& out) {
    bool vertical = false;
    if (s_.compare(0, 2, "H:") == 0) {
      pos_ = 2;
    } else if (s_.compare(0, 2, "V:") == 0) {
      pos_ = 2;
      vertical = true;
    }
    const LayoutAttribute lead = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
    const LayoutAttribute trail = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
    const LayoutAttribute size = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;
    std::shared_ptr<View> previous;
    bool fromEdge = false;
    std::vector<Predicate> gap;
    bool haveGap = false;
    std::vector<std::shared_ptr<View>> all;
    if (peek() == '|') {
      ++pos_;
      // The superview is not known yet, because "|" names no view. The flag and the gap wait until
      // the first view has been read and can supply its superview.
      fromEdge = true;
      if (!connection(gap, haveGap, true)) return false;
    }
    // Each turn reads one view and then the connection after it. That gap is used on the next
    // turn, by the following view or by the closing edge.
    while (pos_ < s_.size()) {
      if (peek() == '|') {
        ++pos_;
        if (!previous) return false;
        auto super = previous->superview();
        if (!super) return fail("a view is not in a superview");
        for (const auto& p : haveGap ? gap : std::vector<Predicate>{Predicate{}})
          out.push_back(make(super, trail, flip(p.relation), previous, trail, p.constant, p.priority));
        if (pos_ != s_.size()) return fail("text after the closing edge");
        break;
      }
      if (peek() != '[') return fail("a view was expected");
      ++pos_;
      const std::string name = identifier();
      auto it = views_.find(name);
      // A name mapped to a null view counts as unknown, so the views collected below can be
      // dereferenced.
      if (it == views_.end() || !it->second) return fail("unknown view " + name);
      auto view = it->second;
      all.push_back(view);
      if (peek() == '(') {
        ++pos_;
        std::vector<Predicate> preds;
        if (!predicates(preds)) return false;
        if (peek() != ')') return fail("\")\" expected");
        ++pos_;
        // Each predicate becomes its own constraint on the view's size along the line:
        // "[a(>=50,<=100)]" gives two width constraints, or two height constraints after "V:".
        for (const auto& p : preds) {
          if (!p.view.empty()) {
            auto other = views_.find(p.view);
            if (other == views_.end()) return fail("unknown view " + p.view);
            out.push_back(make(view, size, p.relation, other->second, size, p.constant, p.priority));
          } else {
            out.push_back(make(view, size, p.relation, nullptr, LayoutAttribute::NotAnAttribute, p.constant, p.priority));
          }
        }
      }
      if (peek() != ']') return fail("\"]\" expected");
      ++pos_;
      // The first view after an opening edge is tied leading to leading with its superview, later
      // ones leading to the previous view's trailing. In "[a]-[b]", with no opening edge, a gets
      // no position from the format.
      if (fromEdge) {
        auto super = view->superview();
        if (!super) return fail("a view is not in a superview");
        for (const auto& p : haveGap ? gap : std::vector<Predicate>{Predicate{}})
          out.push_back(make(view, lead, p.relation, super, lead, p.constant, p.priority));
        fromEdge = false;
      } else if (previous) {
        for (const auto& p : haveGap ? gap : std::vector<Predicate>{Predicate{}})
          out.push_back(make(view, lead, p.relation, previous, trail, p.constant, p.priority));
      }
      previous = view;
      gap.clear();
      haveGap = false;
      // The look-ahead has to run before the connection is consumed, because a bare "-" is worth
      // 20 before an edge and 8 before a view. At the end of the text there is no connection to
      // read.
      if (pos_ < s_.size() && !connection(gap, haveGap, peekAfterConnectionIsEdge())) return false;
    }
    // Alignment of every view of the line with the first.
    const std::pair<uint32_t, LayoutAttribute> aligns[] = {
        {kLayoutFormatAlignAllLeft, LayoutAttribute::Left},       {kLayoutFormatAlignAllRight, LayoutAttribute::Right},
        {kLayoutFormatAlignAllTop, LayoutAttribute::Top},         {kLayoutFormatAlignAllBottom, LayoutAttribute::Bottom},
        {kLayoutFormatAlignAllCenterX, LayoutAttribute::CenterX}, {kLayoutFormatAlignAllCenterY, LayoutAttribute::CenterY}};
    // Several bits may be set, and each adds its own constraints. The first view is the reference,
    // so the inner loop starts at 1 and a line with a single view adds nothing.
    for (const auto& [bit, attribute] : aligns)
      if (options & bit)
        for (size_t i = 1; i < all.size(); ++i)
          out.push_back(make(all[i], attribute, LayoutRelation::Equal, all[0], attribute, 0, kLayoutPriorityRequired));
    return true;
  }

  std::string error;

 private:
  static LayoutRelation flip(LayoutRelation r) {
    return r == LayoutRelation::Equal ? r
           : r == LayoutRelation::GreaterThanOrEqual ? LayoutRelation::LessThanOrEqual
                                                      : LayoutRelation::GreaterThanOrEqual;
  }
  std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& a, LayoutAttribute aa, LayoutRelation r,
                                         const std::shared_ptr<View>& b, LayoutAttribute ba, float constant,
                                         float priority) {
    auto c = LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(a, aa, r, b, ba, 1,
                                                                                                          constant);
    // The factory leaves a constraint required, so the parsed priority has to be set afterwards.
    c->setPriority(priority);
    return c;
  }
  // Gives '\0' at the end of the text, so callers can compare the next character without a bounds
  // check.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  // Returns false so that callers can write `return fail(...)`. A later call replaces the earlier
  // message.
  bool fail(const std::string& why) {
    error = why;
    return false;
  }
  // Returns an empty string, with the cursor unmoved, when no name starts here; callers must deal
  // with that. The cast to unsigned char is needed because isalnum is undefined for negative char
  // values.
  std::string identifier() {
    const size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    return s_.substr(start, pos_ - start);
  }
  // Scans ahead on a copy of the cursor, so nothing is consumed. Parenthesised predicates are
  // skipped by depth: from "-(>=8)-|" the first bracket or bar found outside them is "|", which
  // gives true. Running out of text gives false.
  bool peekAfterConnectionIsEdge() const {
    size_t p = pos_;
    int depth = 0;
    while (p < s_.size()) {
      const char c = s_[p];
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (depth == 0 && (c == '[' || c == '|')) return c == '|';
      ++p;
    }
    return false;
  }
  // A connection: nothing (views touch), "-" (standard gap) or "-…-".
  bool connection(std::vector<Predicate>& gap, bool& haveGap, bool toEdge) {
    // No dash means the views touch, which is recorded as one predicate of 0 rather than as an
    // empty gap.
    if (peek() != '-') {
      haveGap = true;
      gap = {Predicate{}};
      return true;
    }
    ++pos_;
    if (peek() == '[' || peek() == '|') {
      haveGap = true;
      Predicate p;
      p.constant = toEdge ? kStandardEdgeSpacing : kStandardSpacing;
      gap = {p};
      return true;
    }
    // A gap in parentheses may carry relations, priorities and several predicates; a bare one is a
    // single value. "--5-" is a gap of -5: the first dash is already consumed, the number takes
    // the second, and the third closes the connection.
    std::vector<Predicate> preds;
    if (peek() == '(') {
      ++pos_;
      if (!predicates(preds)) return false;
      if (peek() != ')') return fail("\")\" expected");
      ++pos_;
    } else {
      Predicate p;
      if (!value(p)) return false;
      preds.push_back(p);
    }
    if (peek() != '-') return fail("\"-\" expected");
    ++pos_;
    gap = preds;
    haveGap = true;
    return true;
  }
  // Reads a comma-separated list and stops at the first character that does not continue it. The
  // caller consumes both parentheses. With no operator the relation stays Equal.
  bool predicates(std::vector<Predicate>& out) {
    while (true) {
      Predicate p;
      if (s_.compare(pos_, 2, "==") == 0) {
        pos_ += 2;
      } else if (s_.compare(pos_, 2, ">=") == 0) {
        pos_ += 2;
        p.relation = LayoutRelation::GreaterThanOrEqual;
      } else if (s_.compare(pos_, 2, "<=") == 0) {
        pos_ += 2;
        p.relation = LayoutRelation::LessThanOrEqual;
      }
      if (!value(p)) return false;
      if (peek() == '@') {
        ++pos_;
        // The priority is read into a scratch predicate, so a number or a metric is accepted and a
        // view name is refused. "(>=50@750)" ends as GreaterThanOrEqual, constant 50, priority
        // 750. On failure this message replaces the one value() set.
        Predicate q;
        if (!value(q) || !q.view.empty()) return fail("a priority must be a number");
        p.priority = q.constant;
      }
      out.push_back(p);
      if (peek() != ',') return true;
      ++pos_;
    }
  }
  // Tries a number, then a metric, then a view, so a metric hides a view of the same name.
  bool value(Predicate& p) {
    if (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '-' || peek() == '.') {
      size_t used = 0;
      try {
        // stof stops at the first character that is not part of the number and reports the length
        // in `used`: "10-[a]" gives 10 and moves the cursor by 2. It throws on text such as "-x"
        // or on a value out of range, and both become a parse failure.
        p.constant = std::stof(s_.substr(pos_), &used);
      } catch (...) {
        return fail("a number was expected");
      }
      pos_ += used;
      return true;
    }
    const std::string name = identifier();
    if (name.empty()) return fail("a number, metric or view was expected");
    if (auto m = metrics_.find(name); m != metrics_.end()) {
      p.constant = m->second;
      return true;
    }
    if (views_.count(name)) {
      p.view = name;
      return true;
    }
    return fail("unknown metric " + name);
  }

  const std::string& s_;
  const std::map<std::string, float>& metrics_;
  const std::map<std::string, std::shared_ptr<View>>& views_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraintsWithVisualFormat_options_metrics_views(
    const std::string& format, uint32_t options, const std::map<std::string, float>& metrics,
    const std::map<std::string, std::shared_ptr<View>>& views) {
  // Blanks go before parsing, so "[a] - [b]" reads as "[a]-[b]" and the reader never has to skip
  // any. The error message still prints the format as it was written.
  std::string compact;
  for (char c : format)
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  FormatReader reader(compact, metrics, views);
  std::vector<std::shared_ptr<LayoutConstraint>> out;
  if (!reader.read(options, out)) {
    std::fprintf(stderr, "LayoutConstraint: cannot read the format \"%s\": %s\n", format.c_str(), reader.error.c_str());
    return {};
  }
  return out;
}

namespace {

// The unknowns of one view. Right, bottom and the centres are not stored but derived from these,
// so they cannot disagree with them.
struct Box {
  SolverVariable left, top, width, height;
};

}  // namespace

// The owner must already be held by a shared_ptr, as shared_from_this is used to convert
// coordinates. Only views mentioned by the owner's constraints that do not translate their
// autoresizing mask have their frames set.
void layOutConstraintsOfView(View& owner) {
  ConstraintSolver solver;
  // References into a std::map stay valid as more entries are added, which boxOf relies on when it
  // returns a Box&.
  std::map<View*, Box> boxes;
  std::vector<std::shared_ptr<View>> placed;
  auto ownerPtr = std::static_pointer_cast<View>(owner.shared_from_this());
  // Creates a view's box on first mention and adds its basic constraints exactly once; later
  // mentions return the same box.
  auto boxOf = [&](const std::shared_ptr<View>& v) -> Box& {
    auto it = boxes.find(v.get());
    if (it != boxes.end()) return it->second;
    Box& b = boxes[v.get()];
    // The owner is the frame of reference: its bounds, from its origin. A
    // view left to its own frame keeps it, in the owner's coordinates.
    Rect fixed;
    bool isFixed = true;
    if (v.get() == &owner) {
      fixed = Rect::make(0, 0, owner.bounds().size.width, owner.bounds().size.height);
    } else if (v->translatesAutoresizingMaskIntoConstraints()) {
      fixed = v->convertRect_toView(v->bounds(), ownerPtr);
      // Measures from the visible corner, as the owner's box does. With a bounds origin of y =
      // 100, a fixed view at y = 130 enters the solver at 30.
      fixed.origin.x -= owner.bounds().minX();
      fixed.origin.y -= owner.bounds().minY();
    } else {
      isFixed = false;
      placed.push_back(v);
    }
    if (isFixed) {
      solver.addConstraint(b.left, SolverRelation::Equal, fixed.minX());
      solver.addConstraint(b.top, SolverRelation::Equal, fixed.minY());
      solver.addConstraint(b.width, SolverRelation::Equal, fixed.size.width);
      solver.addConstraint(b.height, SolverRelation::Equal, fixed.size.height);
      return b;
    }
    solver.addConstraint(b.width, SolverRelation::GreaterOrEqual, 0);
    solver.addConstraint(b.height, SolverRelation::GreaterOrEqual, 0);
    // Intrinsic sizes: not smaller (compression resistance), not larger
    // (hugging), each at the view's own priority.
    const Size intrinsic = v->intrinsicContentSize();
    const SolverVariable* sizes[2] = {&b.width, &b.height};
    const float natural[2] = {intrinsic.width, intrinsic.height};
    for (int axis = 0; axis < 2; ++axis) {
      // A negative intrinsic size means the view has none on this axis. The loop index doubles as
      // the LayoutAxis value, 0 for horizontal and 1 for vertical. With a natural width of 80,
      // resistance 750 and hugging 250, a wish for 120 at priority 500 stretches the view, while a
      // wish for 50 at 500 does not shrink it.
      if (natural[axis] < 0) continue;
      const float cr = v->contentCompressionResistancePriorityForAxis(static_cast<LayoutAxis>(axis));
      const float hug = v->contentHuggingPriorityForAxis(static_cast<LayoutAxis>(axis));
      solver.addConstraint(*sizes[axis], SolverRelation::GreaterOrEqual, natural[axis], cr >= 1000 ? kSolverRequired : cr);
      solver.addConstraint(*sizes[axis], SolverRelation::LessOrEqual, natural[axis], hug >= 1000 ? kSolverRequired : hug);
    }
    // Where it is now, as the weakest wish, so that an under-constrained
    // view stays put rather than jumping to zero.
    const Rect f = v->frame();
    solver.addConstraint(b.left, SolverRelation::Equal, f.minX(), 0.001);
    solver.addConstraint(b.top, SolverRelation::Equal, f.minY(), 0.001);
    return b;
  };
  // Writes an attribute in terms of the box's unknowns, creating the box if needed. With left 20
  // and width 100, Trailing comes to 120 and CenterX to 70. Baseline is taken as the bottom edge.
  auto expression = [&](const std::shared_ptr<View>& v, LayoutAttribute a) {
    Box& b = boxOf(v);
    switch (a) {
      case LayoutAttribute::Left:
      case LayoutAttribute::Leading: return LinearExpression(b.left);
      case LayoutAttribute::Right:
      case LayoutAttribute::Trailing: return LinearExpression(b.left) + b.width;
      case LayoutAttribute::Top: return LinearExpression(b.top);
      case LayoutAttribute::Bottom:
      case LayoutAttribute::Baseline: return LinearExpression(b.top) + b.height;
      case LayoutAttribute::Width: return LinearExpression(b.width);
      case LayoutAttribute::Height: return LinearExpression(b.height);
      case LayoutAttribute::CenterX: return LinearExpression(b.left) + LinearExpression(b.width) * 0.5;
      case LayoutAttribute::CenterY: return LinearExpression(b.top) + LinearExpression(b.height) * 0.5;
      case LayoutAttribute::NotAnAttribute: break;
    }
    return LinearExpression(0.0);
  };
  for (const auto& c : owner.constraints()) {
    auto first = c->firstItem();
    // The first view no longer exists, so there is nothing to constrain.
    if (!first) continue;
    auto second = c->secondItem();
    LinearExpression lhs = expression(first, c->firstAttribute());
    LinearExpression rhs = second ? expression(second, c->secondAttribute()) * c->multiplier() + c->constant()
                                  : LinearExpression(c->constant());
    const SolverRelation r = c->relation() == LayoutRelation::Equal ? SolverRelation::Equal
                             : c->relation() == LayoutRelation::LessThanOrEqual ? SolverRelation::LessOrEqual
                                                                                 : SolverRelation::GreaterOrEqual;
    // Priorities of 1000 and above map to the solver's own required strength, and lower ones are
    // passed on as plain weights. When a required constraint is refused the loop goes on, so the
    // ones added before it stay in force.
    const double strength = c->priority() >= kLayoutPriorityRequired ? kSolverRequired : c->priority();
    if (!solver.addConstraint(lhs, r, rhs, strength))
      std::fprintf(stderr, "LayoutConstraint: a required constraint cannot hold with the others and is left out\n");
  }
  // Frames on the half point, as the screen's pixels are.
  auto pixel = [](double v) { return static_cast<float>(std::round(v * 2) / 2); };
  for (const auto& v : placed) {
    const Box& b = boxes[v.get()];
    const float x = pixel(solver.valueOf(b.left)), y = pixel(solver.valueOf(b.top));
    // The far edges are rounded, not the sizes, so neighbours that touch keep touching. With left
    // 10.3 and width 20.3 the edges round to 10.5 and 30.5, and a neighbour starting at 30.6 also
    // lands on 30.5; rounding the width by itself would give 20.5 and overlap it.
    const float right = pixel(solver.valueOf(b.left) + solver.valueOf(b.width));
    const float bottom = pixel(solver.valueOf(b.top) + solver.valueOf(b.height));
    // Solved in the owner's coordinates; a view deeper down gets its frame
    // in its own superview's.
    const Point origin = owner.bounds().origin;
    Rect frame = Rect::make(x + origin.x, y + origin.y, right - x, bottom - y);
    if (auto super = v->superview(); super && super.get() != &owner) frame = owner.convertRect_toView(frame, super);
    v->setFrame(frame);
  }
}

}  // namespace plat
