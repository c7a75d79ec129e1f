#pragma once
// The validation pass of a deployment contract, shared by its two halves:
// identity, slot, Home and action scaling (deployment_contract.cpp), then the
// execution rules (deployment_execution_rules.cpp).
#include "json/value.hpp"
#include "zorl/error.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"

namespace zorl_control::deployment::pass {

// What kind of contract a document is, from its task, adapter and profile
// members; computed before any check and never failing.
struct Classification {
  bool backlash = false;
  bool ball_kick = false;
  bool roller_execution = false;
  bool roller_crouch = false;
  bool roller_stand = false;
  bool adapted = false;
  bool official = false;
  bool v2 = false;
};

Classification classify(const json::Value& document);

// The record under construction and what the checks hand each other.
struct State {
  const json::Value& document;
  Classification kind;
  DeploymentContract contract;
};

// The execution rules, checked after the training scale and the EMA weight are in
// `state.contract`.
zorl::Result<void> check_execution_rules(State& state);

}  // namespace zorl_control::deployment::pass
