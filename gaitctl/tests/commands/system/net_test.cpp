// The network commands against a stand-in tunerd.
#include <gtest/gtest.h>

#include "tool_run_fixture.hpp"

// Named apart: another file of the same compiled unit draws its helpers from elsewhere.
namespace {
namespace net_cases {

using testing::FakeDaemon;
using tool_run::answers;
using tool_run::at;
using tool_run::gaitctl;
using tool_run::params_sent;

TEST(NetCommands, StatusAndScanTexts) {
  struct Case {
    std::string words;
    std::string method;
    std::string result;
    std::string out;
  };
  // A null or absent field drops its line or its part of one: without a signal there is no
  // percentage, without an address no ipv4 or ipv6 line. The hardware address is the exception and
  // prints as "unknown" beside the interface. In array form the status fields run state, ssid,
  // signal, ip4, ip6, mac, iface, and a network runs ssid, signal, security, saved. The signal is
  // padded to three places, so 5 prints as "  5%" and lines up with "100%".
  const Case cases[] = {
      {"net status", "net.status", R"({"state":"unavailable"})",
       "state   Unavailable\n\nNetworkManager manages no wifi device. If this board still runs "
       "netplan, \nrun scripts/migrate-network.sh first.\n"},
      {"net status", "net.status",
       R"({"state":"connected","ssid":"home","signal":72,"ip4":"10.0.0.5","ip6":"fe80::1",)"
       R"("mac":"aa:bb","iface":"wlan0"})",
       "state   Connected\nssid    home  (72%)\nipv4    10.0.0.5\nipv6    fe80::1\n"
       "iface   wlan0  aa:bb\n"},
      {"net status", "net.status", R"(["connecting","home",null,null,null,null,"wlan0"])",
       "state   Connecting\nssid    home\niface   wlan0  unknown\n"},
      {"net scan", "net.scan", R"({"networks":[]})", "no networks in range\n"},
      {"net scan", "net.scan",
       R"({"networks":[{"ssid":"home","signal":72,"security":"wpa_psk","saved":true},)"
       R"(["cafe",100,"open",false],["lab",5,"wpa3_sae",false]]})",
       " 72%  WpaPsk       home (saved)\n100%  Open         cafe\n  5%  Wpa3Sae      lab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    FakeDaemon tunerd;
    tunerd.on(c.method, answers(c.result));
    const auto run = gaitctl(c.words + at(tunerd));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    // One vector element stands for one request, so this also checks that the method was called
    // exactly once.
    EXPECT_EQ(params_sent(tunerd, c.method), std::vector<std::string>{"{}"});
  }
}

TEST(NetCommands, ThePassphraseSentComesFromTheOptionOrOneLineOfInput) {
  struct Case {
    std::string words;
    std::string input;
    std::string params;
  };
  // Input ends at the first newline, and a carriage return before it is dropped, so "secret\r\n"
  // sends "secret" and "and more" is ignored. An empty line or no input at all still sends an
  // empty psk, because the option was given. Without either option the psk key is left out
  // altogether.
  const Case cases[] = {
      {"net connect home --psk-stdin", "secret\r\n", R"({"psk":"secret","ssid":"home"})"},
      {"net connect home --psk-stdin", "secret\nand more\n", R"({"psk":"secret","ssid":"home"})"},
      {"net connect home --psk-stdin", "\n", R"({"psk":"","ssid":"home"})"},
      {"net connect home --psk-stdin", "", R"({"psk":"","ssid":"home"})"},
      {"net connect home --psk 'a b'", "", R"({"psk":"a b","ssid":"home"})"},
      {"net connect home", "", R"({"ssid":"home"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words + " <<< " + c.input);
    FakeDaemon tunerd;
    tunerd.on("net.connect", answers(R"({"outcome":"connected","ssid":"home","ip4":"10.0.0.5"})"));
    const auto run = gaitctl(c.words + at(tunerd), {.input = c.input});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "connected to home\nipv4      10.0.0.5\n");
    EXPECT_EQ(params_sent(tunerd, "net.connect"), std::vector<std::string>{c.params});
  }
}

// The bytes FF and FE cannot occur in UTF-8, so the passphrase cannot be carried as JSON text. The
// check covers net.connect alone and says nothing about a hello having been sent.
TEST(NetCommands, APassphraseThatIsNotTextIsRefusedBeforeItIsSent) {
  FakeDaemon tunerd;
  const auto run = gaitctl("net connect home --psk-stdin" + at(tunerd), {.input = "\xff\xfe\n"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "error: cannot read the passphrase: stream did not contain valid UTF-8\n");
  EXPECT_TRUE(params_sent(tunerd, "net.connect").empty());
}

TEST(NetCommands, BothPassphraseSourcesAreRefusedBeforeAnyConnection) {
  FakeDaemon tunerd;
  const auto run = gaitctl("net connect x --psk a --psk-stdin" + at(tunerd), {.input = "b\n"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot be used with"), std::string::npos) << run.err;
  // Not even a hello may arrive: the clash is found while the options are read, ahead of any
  // connection.
  EXPECT_TRUE(tunerd.lines().empty());
}

TEST(NetCommands, JoinOutcomes) {
  struct Case {
    std::string result;
    int status;
    std::string out;
    std::string err;
  };
  // A join that fails is a readable answer, so it ends with status 5 and the tool's own sentence
  // for the reason, with the daemon's detail in brackets when present. An outcome the tool does
  // not know is an unreadable answer and ends with status 1. A connection without an ip4 is still
  // a success, shown as waiting for DHCP.
  const Case cases[] = {
      {R"({"outcome":"connected","ssid":"home"})", 0,
       "connected to home\nipv4      pending (DHCP)\n", ""},
      {R"({"outcome":"failed","reason":"bad_key","detail":"x"})", 5, "",
       "error: the passphrase was rejected (x)\n"},
      {R"({"outcome":"failed","reason":"timeout"})", 5, "",
       "error: it associated but never finished; try again\n"},
      {R"(["failed","not_found",null])", 5, "", "error: that network is not in range\n"},
      {R"({"outcome":"failed","reason":"unsupported"})", 5, "",
       "error: this network needs something we cannot do\n"},
      {R"({"outcome":"failed","reason":"other","detail":"nm: 7"})", 5, "",
       "error: the join failed (nm: 7)\n"},
      {R"({"outcome":"joined"})", 1, "",
       "error: cannot read the daemon's answer (unknown variant `joined`, expected `connected` "
       "or `failed`). Are gaitctl and tunerd the same build?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    FakeDaemon tunerd;
    tunerd.on("net.connect", answers(c.result));
    const auto run = gaitctl("net connect home" + at(tunerd));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// Forgetting a network that was not stored is no failure: both cases end with status 0 and differ
// only in the text.
TEST(NetCommands, ForgetSaysWhetherAnythingWasStored) {
  for (const auto& [removed, out] :
       {std::pair{"true", "forgot home\n"}, std::pair{"false", "home was not stored\n"}}) {
    FakeDaemon tunerd;
    // The pair holds C strings, so the first piece has to be made a std::string before + can join
    // them.
    tunerd.on("net.forget", answers(std::string(R"({"removed":)") + removed + "}"));
    const auto run = gaitctl("net forget home" + at(tunerd));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(params_sent(tunerd, "net.forget"), std::vector<std::string>{R"({"ssid":"home"})"});
  }
}

TEST(NetCommands, JsonPrintsTheAnswerAsItCameAndErrorsGoThroughTheCodeTable) {
  FakeDaemon tunerd;
  // Not read as a record: members the tool does not know stay, in name order.
  tunerd.on("net.status", answers(R"({"state":"connected","zeta":[1],"alpha":null})"));
  // The scripted code 4 must give status 5, and --json does not turn such an error into printed
  // output.
  tunerd.on("net.scan", FakeDaemon::error(4, "scan busy"));
  auto run = gaitctl("net status --json" + at(tunerd));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"({"alpha":null,"state":"connected","zeta":[1]})"
                     "\n");

  run = gaitctl("net scan --json" + at(tunerd));
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "error: scan busy\n");

  // The path is the live socket's name with an "x" added, so it names a socket nobody serves. The
  // helper `at` cannot be used here because it would give the working path.
  run = gaitctl("net status" + std::string(" --config-socket ") + (tunerd.path().string() + "x"));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err.rfind("error: cannot reach tunerd at ", 0), 0u) << run.err;
}

}  // namespace net_cases
}  // namespace
