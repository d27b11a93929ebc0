/*
 * Checks the linear constraint solver by adding constraints and edits and reading the variables'
 * values back. Small cases with known answers cover strengths, refused conflicts and edit
 * variables, and a random test then builds systems that are known to have a solution. In that test
 * evaluate and holds recompute each constraint from the solved values, so the check doesn't rely
 * on the solver's own bookkeeping.
 */
#include "Platform/UI/ConstraintSolver.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plat {
namespace {

double evaluate(const LinearExpression& e, const ConstraintSolver& s) {
  double v = e.constant;
  for (const auto& [var, c] : e.terms) v += c * s.valueOf(var);
  return v;
}

// Each relation is read as the expression against zero, so a right-hand side must already be
// folded into the constant. The tolerance absorbs rounding in the solver's arithmetic.
bool holds(const LinearExpression& lhs, SolverRelation r, const ConstraintSolver& s, double tolerance = 1e-6) {
  const double v = evaluate(lhs, s);
  switch (r) {
    case SolverRelation::LessOrEqual: return v <= tolerance;
    case SolverRelation::Equal: return std::fabs(v) <= tolerance;
    case SolverRelation::GreaterOrEqual: return v >= -tolerance;
  }
  return false;
}

// A constraint added without a strength is required, and one with a number is a wish that may give
// way. For instance, x <= 30 is required and x >= 40 is wished for, so x stops at 30, as near to
// the wish as the bound allows.
TEST(ConstraintSolverTest, StrengthsDecideWhatGivesWay) {
  struct Case {
    const char* name;
    std::function<void(ConstraintSolver&, SolverVariable)> build;
    double x;
  } cases[] = {
      {"required floor beats a weak wish", [](ConstraintSolver& s, SolverVariable x) {
         s.addConstraint(x, SolverRelation::GreaterOrEqual, 10);
         s.addConstraint(x, SolverRelation::Equal, 0, 1);
       }, 10},
      {"stronger wish wins", [](ConstraintSolver& s, SolverVariable x) {
         s.addConstraint(x, SolverRelation::Equal, 5, 751);
         s.addConstraint(x, SolverRelation::Equal, 20, 250);
       }, 5},
      {"an inequality wish holds when it can", [](ConstraintSolver& s, SolverVariable x) {
         s.addConstraint(x, SolverRelation::LessOrEqual, 30);
         s.addConstraint(x, SolverRelation::GreaterOrEqual, 40, 500);
       }, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConstraintSolver s;
    SolverVariable x;
    c.build(s, x);
    EXPECT_NEAR(s.valueOf(x), c.x, 1e-6);
  }
  // Centring: left + width/2 == 160, width == 100.
  ConstraintSolver s;
  SolverVariable left, width;
  // Half of the width is 50, so left has to be 160 - 50 = 110.
  s.addConstraint(LinearExpression(left) + LinearExpression(width) * 0.5, SolverRelation::Equal, 160);
  s.addConstraint(width, SolverRelation::Equal, 100);
  EXPECT_NEAR(s.valueOf(left), 110, 1e-6);
}

TEST(ConstraintSolverTest, ConflictingRequiredConstraintsAreRefusedAndLeaveTheSolution) {
  ConstraintSolver s;
  SolverVariable x, y;
  auto a = s.addConstraint(LinearExpression(x) + y, SolverRelation::Equal, 10);
  auto b = s.addConstraint(x, SolverRelation::GreaterOrEqual, 4);
  ASSERT_TRUE(a && b);
  // A weak wish that picks one of the many solutions: y = 3 gives x = 7, which is above the floor
  // of 4.
  s.addConstraint(y, SolverRelation::Equal, 3, 1);
  EXPECT_NEAR(s.valueOf(x), 7, 1e-6);
  // With x + y = 10, y >= 7 would force x down to 3 or less. The solver returns no id, and the
  // values read afterwards are the ones from before.
  EXPECT_FALSE(s.addConstraint(y, SolverRelation::GreaterOrEqual, 7));  // x would be below 4
  EXPECT_NEAR(s.valueOf(x), 7, 1e-6);
  EXPECT_NEAR(s.valueOf(y), 3, 1e-6);
  // Removing the floor lets the refused one in.
  EXPECT_TRUE(s.removeConstraint(*b));
  // An id can be used up only once, so a second removal reports failure.
  EXPECT_FALSE(s.removeConstraint(*b));
  ASSERT_TRUE(s.addConstraint(y, SolverRelation::GreaterOrEqual, 7));
  EXPECT_NEAR(s.valueOf(y), 7, 1e-6);
  EXPECT_NEAR(s.valueOf(x), 3, 1e-6);
}

// Suggestions pull on x, but its required bounds still hold and y follows x. Suggesting -20 gives
// x = 0 and y = 5, and suggesting 250 gives x = 100 and y = 205.
TEST(ConstraintSolverTest, EditVariablesFollowSuggestionsWithinTheRequiredBounds) {
  ConstraintSolver s;
  SolverVariable x, y;
  s.addConstraint(x, SolverRelation::GreaterOrEqual, 0);
  s.addConstraint(x, SolverRelation::LessOrEqual, 100);
  s.addConstraint(y, SolverRelation::Equal, LinearExpression(x) * 2 + 5);
  ASSERT_TRUE(s.addEditVariable(x, 1000));
  // A variable that is already being edited can't be added again.
  EXPECT_FALSE(s.addEditVariable(x, 1000));
  for (double v : {10.0, 55.5, -20.0, 250.0, 42.0}) {
    SCOPED_TRACE(v);
    ASSERT_TRUE(s.suggestValue(x, v));
    const double expected = std::clamp(v, 0.0, 100.0);
    EXPECT_NEAR(s.valueOf(x), expected, 1e-6);
    EXPECT_NEAR(s.valueOf(y), expected * 2 + 5, 1e-6);
  }
  EXPECT_TRUE(s.removeEditVariable(x));
  // Suggestions are refused once the variable is no longer being edited.
  EXPECT_FALSE(s.suggestValue(x, 1));
}

// Random systems made to have a solution (each constraint is built to hold
// at a random point): every required constraint holds in the answer, with
// random wishes of random strengths mixed in, added and removed in random
// order.
TEST(ConstraintSolverTest, RandomSatisfiableSystemsAreSolved) {
  // A fixed seed, so a failing round can be run again.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-100, 100), coefficient(-3, 3);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // Between 2 and 9 variables, and below that 1 to 2n constraints of one to three terms each.
    const int n = 2 + static_cast<int>(random() % 8);
    std::vector<SolverVariable> vars(static_cast<size_t>(n));
    std::vector<double> point(static_cast<size_t>(n));
    for (auto& p : point) p = value(random);
    ConstraintSolver s;
    struct Added {
      LinearExpression lhs;
      SolverRelation relation;
      uint64_t id;
    };
    std::vector<Added> required;
    const int count = 1 + static_cast<int>(random() % (2 * n));
    for (int k = 0; k < count; ++k) {
      LinearExpression e;
      double at = 0;
      const int terms = 1 + static_cast<int>(random() % 3);
      for (int t = 0; t < terms; ++t) {
        const size_t i = random() % static_cast<size_t>(n);
        const double c = std::round(coefficient(random) * 4) / 4;
        // Rounding to quarters can give zero. If every term drops out, the expression is just its
        // constant, which still meets its relation because at is then 0.
        if (c == 0) continue;
        // The same variable may be drawn twice in one expression. Its coefficients must then add
        // up, as they do in at.
        e.add(vars[i], c);
        at += c * point[i];
      }
      const auto relation = static_cast<SolverRelation>(random() % 3);
      // Holds at the point: equal there, or with room to spare.
      const double room = relation == SolverRelation::Equal ? 0 : std::fabs(value(random)) / 10;
      // Chosen so that the expression at the random point is -room, +room or exactly 0. With at =
      // 12 and room = 3, a less-or-equal gets the constant -15 and comes to -3 there.
      e.constant = relation == SolverRelation::LessOrEqual ? -at - room : relation == SolverRelation::GreaterOrEqual ? -at + room : -at;
      auto id = s.addConstraint(e, relation, 0);
      ASSERT_TRUE(id) << "a satisfiable constraint was refused";
      required.push_back(Added{e, relation, *id});
      // About one time in three, a wish is added as well. It may clash with the rest, so it isn't
      // recorded and is never expected to hold.
      if (random() % 3 == 0) s.addConstraint(vars[random() % static_cast<size_t>(n)], SolverRelation::Equal, value(random), 1 + random() % 999);
      // Every earlier constraint is checked again after each addition, since solving for the new
      // one moves the values of the others.
      for (const auto& a : required) ASSERT_TRUE(holds(a.lhs, a.relation, s, 1e-5));
    }
    // Take some away again: the rest still hold.
    std::shuffle(required.begin(), required.end(), random);
    // The order was shuffled, so removals don't simply undo the additions. The loop stops with one
    // constraint left, so there is still something to check each time.
    while (required.size() > 1) {
      ASSERT_TRUE(s.removeConstraint(required.back().id));
      required.pop_back();
      for (const auto& a : required) ASSERT_TRUE(holds(a.lhs, a.relation, s, 1e-5)) << evaluate(a.lhs, s);
    }
  }
}

}  // namespace
}  // namespace plat
