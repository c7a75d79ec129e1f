#pragma once
// A visitor made of lambdas, one per alternative: std::visit(Overloaded{...}, v).

namespace zorl {

template <class... Arms>
struct Overloaded : Arms... {
  using Arms::operator()...;
};

}  // namespace zorl
