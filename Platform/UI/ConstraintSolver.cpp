/*
 * Keeps a simplex tableau in State and reads the variables' values from it. addConstraint turns a
 * constraint into a row over slack, error and dummy symbols, gives the row a basic symbol,
 * substitutes that into the other rows, and has optimize lower the weighted sum of errors.
 * suggestValue only shifts row constants, then dualOptimize repairs the rows that went negative.
 * removeConstraint builds a new State by replaying the remaining constraints. A symbol with no row
 * of its own counts as zero, so a basic symbol's value is simply its row's constant.
 */
#include "Platform/UI/ConstraintSolver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace plat {

namespace {

// Shared by all solvers, so one variable can be used in several of them; each State maps it to a
// symbol of its own.
std::atomic<uint64_t> nextVariable{1};

constexpr double kEpsilon = 1.0e-8;
bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

// External symbols stand for the caller's variables and may be negative. Slack and Error symbols
// must stay at zero or above. A Dummy marks a required equality and never enters the basis through
// a pivot, since that would let the equality give way.
enum class Kind { Invalid, External, Slack, Error, Dummy };

struct Symbol {
  uint64_t id = 0;
  Kind kind = Kind::Invalid;
  bool valid() const { return kind != Kind::Invalid; }
  // Ordering by id makes the maps run in creation order, so the pivot choices below are repeatable
  // and take the oldest candidate first.
  friend bool operator<(const Symbol& a, const Symbol& b) { return a.id < b.id; }
  friend bool operator==(const Symbol& a, const Symbol& b) { return a.id == b.id; }
};

// A row of the tableau: basic symbol = constant + Σ coefficient × symbol.
struct Row {
  double constant = 0;
  std::map<Symbol, double> cells;

  double add(double value) { return constant += value; }
  void insert(Symbol s, double coefficient = 1) {
    double& c = cells[s];
    c += coefficient;
    // Terms that cancel must go, not linger as rounding residue: allDummies, chooseSubject and the
    // empty-row test look at which symbols are present, and solveFor divides by a coefficient.
    if (nearZero(c)) cells.erase(s);
  }
  void insert(const Row& other, double coefficient = 1) {
    constant += other.constant * coefficient;
    for (const auto& [s, c] : other.cells) insert(s, c * coefficient);
  }
  void remove(Symbol s) { cells.erase(s); }
  void reverseSign() {
    constant = -constant;
    for (auto& [s, c] : cells) c = -c;
  }
  // Makes `s` (in the row) the basic symbol.
  void solveFor(Symbol s) {
    // Reads the row as 0 = constant + Σ and isolates `s`, which must be present, as its
    // coefficient is the divisor. For 0 = -10 + 2x, k is -0.5 and the row becomes x = 5.
    const double k = -1.0 / cells[s];
    cells.erase(s);
    constant *= k;
    for (auto& [sym, c] : cells) c *= k;
  }
  // lhs = row becomes rhs = …, lhs entering the row.
  void solveFor(Symbol lhs, Symbol rhs) {
    // lhs = row is the same as 0 = row - lhs. With s = 10 - 2x solved for x, this gives 0 = 10 -
    // 2x - s, and then x = 5 - 0.5s.
    insert(lhs, -1.0);
    solveFor(rhs);
  }
  double coefficientFor(Symbol s) const {
    auto it = cells.find(s);
    return it == cells.end() ? 0.0 : it->second;
  }
  void substitute(Symbol s, const Row& row) {
    auto it = cells.find(s);
    if (it == cells.end()) return;
    const double c = it->second;
    cells.erase(it);
    insert(row, c);
  }
};

// The symbols createRow made for a constraint. `other` stays Invalid, with id 0, unless the
// constraint needs a second one; real ids start at 1, so an unset tag matches no row.
struct Tag {
  Symbol marker, other;
};

}  // namespace

SolverVariable::SolverVariable() : id_(nextVariable++) {}

LinearExpression operator+(LinearExpression a, const LinearExpression& b) {
  // Repeated variables are not merged here. createRow sums them, so x + x ends up as one cell with
  // coefficient 2.
  for (const auto& t : b.terms) a.terms.push_back(t);
  a.constant += b.constant;
  return a;
}

LinearExpression operator-(LinearExpression a, const LinearExpression& b) {
  for (const auto& [v, c] : b.terms) a.terms.emplace_back(v, -c);
  a.constant -= b.constant;
  return a;
}

LinearExpression operator*(LinearExpression a, double k) {
  for (auto& t : a.terms) t.second *= k;
  a.constant *= k;
  return a;
}

struct ConstraintSolver::State {
  struct Entry {
    SolverConstraint constraint;
    Tag tag;
  };
  struct Edit {
    uint64_t constraint;
    // The value last suggested; suggestValue applies only the difference from it.
    double constant = 0;
  };
  std::map<uint64_t, Entry> constraints;
  std::map<Symbol, Row> rows;
  std::map<SolverVariable, Symbol> variables;
  std::map<SolverVariable, Edit> edits;
  // Basic symbols whose constant went negative, queued for dualOptimize. Entries can go stale as
  // later pivots change or remove their rows.
  std::vector<Symbol> infeasible;
  Row objective;
  // Set only while addWithArtificialVariable runs, so that substitute keeps this second objective
  // in step with the rows.
  std::unique_ptr<Row> artificial;
  uint64_t nextSymbol = 1;
  uint64_t nextConstraint = 1;

  Symbol make(Kind kind) { return Symbol{nextSymbol++, kind}; }

  Symbol symbolFor(SolverVariable v) {
    auto it = variables.find(v);
    if (it != variables.end()) return it->second;
    const Symbol s = make(Kind::External);
    variables[v] = s;
    return s;
  }

  // Writes the constraint as 0 = constant + Σ in terms of the current non-basic symbols. It also
  // creates symbols and adds error costs to the objective, so a caller that may have to back out
  // must save the state first.
  Row createRow(const SolverConstraint& c, Tag& tag) {
    Row row;
    row.constant = c.lhs.constant;
    for (const auto& [v, coefficient] : c.lhs.terms) {
      if (nearZero(coefficient)) continue;
      const Symbol s = symbolFor(v);
      auto it = rows.find(s);
      if (it != rows.end()) {
        // Rows may mention only non-basic symbols, so a variable that already has a row is
        // replaced by that row's contents.
        row.insert(it->second, coefficient);
      } else {
        row.insert(s, coefficient);
      }
    }
    const bool required = c.strength >= kSolverRequired;
    switch (c.relation) {
      case SolverRelation::LessOrEqual:
      case SolverRelation::GreaterOrEqual: {
        // The slack takes up the unused room: x - 100 <= 0 becomes x - 100 + slack = 0, and a >=
        // constraint subtracts the slack instead. The error has the opposite sign, so it can
        // absorb a violation at a cost.
        const double k = c.relation == SolverRelation::LessOrEqual ? 1.0 : -1.0;
        const Symbol slack = make(Kind::Slack);
        tag.marker = slack;
        row.insert(slack, k);
        if (!required) {
          const Symbol error = make(Kind::Error);
          tag.other = error;
          row.insert(error, -k);
          objective.insert(error, c.strength);
        }
        break;
      }
      case SolverRelation::Equal:
        if (!required) {
          const Symbol plus = make(Kind::Error), minus = make(Kind::Error);
          tag.marker = plus;
          tag.other = minus;
          row.insert(plus, -1.0);
          row.insert(minus, 1.0);
          // The two errors measure the miss above and below, each weighted by strength. With x = 0
          // at strength 1 and x = 10 at strength 3, resting at 10 costs 1 × 10 and resting at 0
          // costs 3 × 10, so x settles at 10.
          objective.insert(plus, c.strength);
          objective.insert(minus, c.strength);
        } else {
          const Symbol dummy = make(Kind::Dummy);
          tag.marker = dummy;
          row.insert(dummy);
        }
        break;
    }
    // chooseSubject and the artificial variable both count on a constant that is not negative.
    if (row.constant < 0) row.reverseSign();
    return row;
  }

  // An External is preferred because it has no sign limit. A slack or error is taken only with a
  // negative coefficient: the constant is not negative, so solving for it gives a value that is
  // not negative either.
  static Symbol chooseSubject(const Row& row, const Tag& tag) {
    for (const auto& [s, c] : row.cells)
      if (s.kind == Kind::External) return s;
    for (const Symbol& m : {tag.marker, tag.other})
      if ((m.kind == Kind::Slack || m.kind == Kind::Error) && row.coefficientFor(m) < 0) return m;
    return Symbol{};
  }

  static bool allDummies(const Row& row) {
    for (const auto& [s, c] : row.cells)
      if (s.kind != Kind::Dummy) return false;
    return true;
  }

  void substitute(Symbol s, const Row& row) {
    for (auto& [basic, r] : rows) {
      r.substitute(s, row);
      // External rows are left out because a variable may rightly be negative.
      if (basic.kind != Kind::External && r.constant < 0) infeasible.push_back(basic);
    }
    objective.substitute(s, row);
    if (artificial) artificial->substitute(s, row);
  }

  static Symbol enteringSymbol(const Row& objective) {
    // A negative coefficient means that raising this symbol from zero lowers the objective. When
    // none is left, the solution is optimal.
    for (const auto& [s, c] : objective.cells)
      if (s.kind != Kind::Dummy && c < 0) return s;
    return Symbol{};
  }

  std::map<Symbol, Row>::iterator leavingRow(Symbol entering) {
    double ratio = std::numeric_limits<double>::max();
    auto found = rows.end();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
      if (it->first.kind == Kind::External) continue;
      const double c = it->second.coefficientFor(entering);
      if (c < 0) {
        // How far the entering symbol can grow before this row reaches zero: constant 10 with
        // coefficient -2 allows 5. The tightest row must leave, or its basic symbol would go
        // negative.
        const double r = -it->second.constant / c;
        if (r < ratio) {
          ratio = r;
          found = it;
        }
      }
    }
    return found;
  }

  // False when the objective is unbounded (cannot happen for the rows
  // this solver builds, but never loop on it).
  bool optimize(Row& target) {
    for (int guard = 0; guard < 100000; ++guard) {
      const Symbol entering = enteringSymbol(target);
      if (!entering.valid()) return true;
      auto it = leavingRow(entering);
      if (it == rows.end()) return false;
      const Symbol leaving = it->first;
      Row row = std::move(it->second);
      // The row is taken out before the substitution and stored again under its new basic symbol,
      // so it is not rewritten in terms of itself.
      rows.erase(it);
      row.solveFor(leaving, entering);
      substitute(entering, row);
      rows[entering] = std::move(row);
    }
    return false;
  }

  static Symbol anyPivotable(const Row& row) {
    for (const auto& [s, c] : row.cells)
      if (s.kind == Kind::Slack || s.kind == Kind::Error) return s;
    return Symbol{};
  }

  // Used when no symbol in the row can serve as its basic one. A temporary symbol takes that place
  // and is then minimised; the constraint fits with the others only if it can be driven to zero.
  bool addWithArtificialVariable(const Row& row) {
    const Symbol art = make(Kind::Slack);
    rows[art] = row;
    artificial = std::make_unique<Row>(row);
    optimize(*artificial);
    const bool success = nearZero(artificial->constant);
    artificial.reset();
    auto it = rows.find(art);
    if (it != rows.end()) {
      Row r = std::move(it->second);
      rows.erase(it);
      if (r.cells.empty()) return success;
      // The temporary symbol is still basic, so it is pivoted out for a slack or error before its
      // column is erased everywhere.
      const Symbol entering = anyPivotable(r);
      if (!entering.valid()) return false;
      r.solveFor(art, entering);
      substitute(entering, r);
      rows[entering] = std::move(r);
    }
    for (auto& [s, r] : rows) r.remove(art);
    objective.remove(art);
    return success;
  }

  bool dualOptimize() {
    while (!infeasible.empty()) {
      const Symbol leaving = infeasible.back();
      infeasible.pop_back();
      auto it = rows.find(leaving);
      // Skips stale entries: rows that have since left the basis or are no longer negative.
      if (it == rows.end() || nearZero(it->second.constant) || it->second.constant >= 0) continue;
      Symbol entering;
      double ratio = std::numeric_limits<double>::max();
      for (const auto& [s, c] : it->second.cells) {
        if (c > 0 && s.kind != Kind::Dummy) {
          // The smallest ratio of objective cost to coefficient keeps the objective's coefficients
          // from going negative, so the solution stays optimal while the row is repaired.
          const double r = objective.coefficientFor(s) / c;
          if (r < ratio) {
            ratio = r;
            entering = s;
          }
        }
      }
      if (!entering.valid()) return false;
      Row row = std::move(it->second);
      rows.erase(it);
      row.solveFor(leaving, entering);
      substitute(entering, row);
      rows[entering] = std::move(row);
    }
    return true;
  }
};

ConstraintSolver::ConstraintSolver() : state_(std::make_unique<State>()) {}
ConstraintSolver::~ConstraintSolver() = default;

// Constraint ids start from 1 again, so ids kept from before a reset may later name other
// constraints.
void ConstraintSolver::reset() { state_ = std::make_unique<State>(); }

std::optional<uint64_t> ConstraintSolver::addConstraint(const LinearExpression& lhs, SolverRelation relation,
                                                        const LinearExpression& rhs, double strength) {
  State& s = *state_;
  // Moves everything to the left side, so x <= y + 10 is stored as x - y - 10 <= 0. Strengths
  // above required are capped to it.
  SolverConstraint c{lhs - rhs, relation, std::min(strength, kSolverRequired), 0};
  // A refused constraint must leave everything as it was: work on a copy
  // of the tableau and keep it only on success.
  State saved;
  saved.constraints = s.constraints;
  saved.rows = s.rows;
  saved.variables = s.variables;
  saved.edits = s.edits;
  saved.objective = s.objective;
  saved.nextSymbol = s.nextSymbol;
  saved.nextConstraint = s.nextConstraint;
  Tag tag;
  Row row = s.createRow(c, tag);
  Symbol subject = State::chooseSubject(row, tag);
  bool ok = true;
  if (!subject.valid() && State::allDummies(row)) {
    // Only dummies remain when required equalities already fix every variable involved. After a
    // required x = 10, a second x = 10 leaves constant 0 and is accepted as redundant, while x =
    // 12 leaves 2 and is refused.
    if (!nearZero(row.constant)) {
      ok = false;
    } else {
      subject = tag.marker;
    }
  }
  if (ok && !subject.valid()) {
    ok = s.addWithArtificialVariable(row);
  } else if (ok) {
    row.solveFor(subject);
    s.substitute(subject, row);
    s.rows[subject] = std::move(row);
  }
  if (ok) ok = s.optimize(s.objective);
  if (!ok) {
    s.constraints = std::move(saved.constraints);
    s.rows = std::move(saved.rows);
    s.variables = std::move(saved.variables);
    s.edits = std::move(saved.edits);
    s.objective = std::move(saved.objective);
    s.nextSymbol = saved.nextSymbol;
    s.infeasible.clear();
    return std::nullopt;
  }
  c.id = s.nextConstraint++;
  s.constraints[c.id] = State::Entry{c, tag};
  return c.id;
}

bool ConstraintSolver::hasConstraint(uint64_t id) const { return state_->constraints.count(id) > 0; }

bool ConstraintSolver::removeConstraint(uint64_t id) {
  State& s = *state_;
  auto it = s.constraints.find(id);
  if (it == s.constraints.end()) return false;
  // The rest are solved again from a fresh tableau, in the order they came,
  // with the edit variables at their suggested values: removals are rare in
  // layout (a screen's constraints change by whole sets), and this way a
  // removal cannot leave the tableau in a state the additions never made.
  std::map<uint64_t, State::Entry> rest = std::move(s.constraints);
  // `rest` is ordered by id, which is the order of adding. All that is needed from the old State
  // has to be moved or copied out before state_ is replaced, because `s` refers into it.
  rest.erase(id);
  std::map<SolverVariable, State::Edit> edits = std::move(s.edits);
  std::map<uint64_t, SolverVariable> editOf;
  for (const auto& [v, e] : edits) editOf[e.constraint] = v;
  const uint64_t nextConstraint = s.nextConstraint;
  const std::map<SolverVariable, Symbol> variables = s.variables;
  state_ = std::make_unique<State>();
  State& fresh = *state_;
  fresh.variables = variables;  // the same symbols, so that values read the same way
  // New slack, error and dummy symbols must not share an id with the variables' symbols carried
  // over.
  for (const auto& [v, sym] : variables) fresh.nextSymbol = std::max(fresh.nextSymbol, sym.id + 1);
  for (auto& [cid, entry] : rest) {
    Tag tag;
    Row row = fresh.createRow(entry.constraint, tag);
    Symbol subject = State::chooseSubject(row, tag);
    if (!subject.valid() && State::allDummies(row)) subject = tag.marker;
    if (!subject.valid()) {
      fresh.addWithArtificialVariable(row);
    } else {
      row.solveFor(subject);
      fresh.substitute(subject, row);
      fresh.rows[subject] = std::move(row);
    }
    fresh.optimize(fresh.objective);
    fresh.constraints[cid] = State::Entry{entry.constraint, tag};
    // The replayed edit constraint again says v = 0, so its edit starts from 0 and the suggestions
    // below bring the values back. If the removed constraint belonged to an edit, that edit goes
    // with it.
    if (auto e = editOf.find(cid); e != editOf.end()) fresh.edits[e->second] = State::Edit{cid, 0};
  }
  // Ids continue from where they were, so a removed constraint's id is not given to a new one.
  fresh.nextConstraint = nextConstraint;
  fresh.infeasible.clear();
  for (const auto& [v, e] : edits)
    if (e.constraint != id) suggestValue(v, e.constant);
  return true;
}

bool ConstraintSolver::addEditVariable(SolverVariable v, double strength) {
  State& s = *state_;
  // A required equality would get a dummy marker and no errors, leaving suggestValue no pair of
  // errors to shift.
  if (s.edits.count(v) || strength >= kSolverRequired) return false;
  auto id = addConstraint(LinearExpression(v), SolverRelation::Equal, LinearExpression(0.0), strength);
  if (!id) return false;
  s.edits[v] = State::Edit{*id, 0};
  return true;
}

bool ConstraintSolver::removeEditVariable(SolverVariable v) {
  State& s = *state_;
  auto it = s.edits.find(v);
  if (it == s.edits.end()) return false;
  const uint64_t id = it->second.constraint;
  s.edits.erase(it);
  return removeConstraint(id);
}

bool ConstraintSolver::suggestValue(SolverVariable v, double value) {
  State& s = *state_;
  auto it = s.edits.find(v);
  if (it == s.edits.end()) return false;
  const Tag tag = s.constraints[it->second.constraint].tag;
  const double delta = value - it->second.constant;
  it->second.constant = value;
  // The edit reads v - value = plus - minus, with plus as marker and minus as other. If plus is
  // basic, its constant falls by delta; if minus is basic, its constant rises by delta.
  if (auto r = s.rows.find(tag.marker); r != s.rows.end()) {
    if (r->second.add(-delta) < 0) s.infeasible.push_back(tag.marker);
  } else if (auto o = s.rows.find(tag.other); o != s.rows.end()) {
    if (o->second.add(delta) < 0) s.infeasible.push_back(tag.other);
  } else {
    // With both errors at zero, the change reaches each row through its marker coefficient. From v
    // = 0 + plus - minus, suggesting 40 gives v = 40 + plus - minus.
    for (auto& [sym, row] : s.rows) {
      const double c = row.coefficientFor(tag.marker);
      if (c != 0 && row.add(delta * c) < 0 && sym.kind != Kind::External) s.infeasible.push_back(sym);
    }
  }
  return s.dualOptimize();
}

double ConstraintSolver::valueOf(SolverVariable v) const {
  const State& s = *state_;
  auto it = s.variables.find(v);
  if (it == s.variables.end()) return 0;
  auto row = s.rows.find(it->second);
  // A variable without a row is non-basic, hence zero.
  return row == s.rows.end() ? 0 : row->second.constant;
}

}  // namespace plat
