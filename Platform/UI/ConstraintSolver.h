// A solver for linear equalities and inequalities between variables, each
// required or wanted with a strength, of the incremental dual simplex kind
// (Cassowary): constraints come and go one at a time, and edit variables
// take suggested values, each addition or suggestion re-solving only what
// it touches (a removal solves the rest again). When
// wanted constraints conflict, the weaker give way, in proportion to their
// strengths. Required constraints that cannot all hold are refused when
// added, leaving the solver as it was.
//
// One thread at a time (the main thread for layout).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

// A variable the solver finds a value for; cheap to copy, compared by
// identity.
class SolverVariable {
 public:
  SolverVariable();
  uint64_t id() const { return id_; }
  friend bool operator==(const SolverVariable& a, const SolverVariable& b) { return a.id_ == b.id_; }
  friend bool operator<(const SolverVariable& a, const SolverVariable& b) { return a.id_ < b.id_; }

 private:
  uint64_t id_;
};

// constant + Σ coefficient × variable
struct LinearExpression {
  std::vector<std::pair<SolverVariable, double>> terms;
  double constant = 0;
  LinearExpression() = default;
  LinearExpression(double c) : constant(c) {}  // NOLINT: a number is an expression
  LinearExpression(SolverVariable v) { terms.emplace_back(v, 1.0); }  // NOLINT
  LinearExpression& add(SolverVariable v, double coefficient) {
    terms.emplace_back(v, coefficient);
    return *this;
  }
  friend LinearExpression operator+(LinearExpression a, const LinearExpression& b);
  friend LinearExpression operator-(LinearExpression a, const LinearExpression& b);
  friend LinearExpression operator*(LinearExpression a, double k);
  friend LinearExpression operator*(double k, LinearExpression a) { return a * k; }
};

enum class SolverRelation { LessOrEqual, Equal, GreaterOrEqual };

// Strengths: required, or a weight (the layout's priorities 1 to 999).
inline constexpr double kSolverRequired = 1001001000.0;

struct SolverConstraint {
  LinearExpression lhs;  // lhs relation 0
  SolverRelation relation = SolverRelation::Equal;
  double strength = kSolverRequired;
  uint64_t id = 0;  // given by the solver when added
};

class ConstraintSolver {
 public:
  ConstraintSolver();
  ~ConstraintSolver();
  ConstraintSolver(const ConstraintSolver&) = delete;
  ConstraintSolver& operator=(const ConstraintSolver&) = delete;

  // lhs relation rhs, as one constraint; its id, or nullopt when it is
  // required and cannot hold with the required ones already there.
  std::optional<uint64_t> addConstraint(const LinearExpression& lhs, SolverRelation relation,
                                        const LinearExpression& rhs, double strength = kSolverRequired);
  bool removeConstraint(uint64_t id);
  bool hasConstraint(uint64_t id) const;

  // An edit variable takes suggested values with the given (not required)
  // strength.
  bool addEditVariable(SolverVariable v, double strength);
  bool removeEditVariable(SolverVariable v);
  bool suggestValue(SolverVariable v, double value);

  // The variable's value in the current solution (0 when unknown).
  double valueOf(SolverVariable v) const;
  void reset();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace plat
