// ValidarIE against a missing library, a stand-in that records its arguments and the real
// state-registration library built beside this test; and that library's rules per state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Text.h"
#include "platform/Env.h"
#include "ui/scripted/ScriptedUI.h"
#include "util/UUtils.h"
#include "util/ielib/ConsisteInscricaoEstadual.h"

namespace {

// What the stand-in library saw, and what it answers.
struct TStandInCalls {
  std::vector<std::string> Numbers, States;
  int32_t Answer = 0;
  int Loads = 0, Unloads = 0;
} gStandIn;

int32_t IE_STDCALL StandInConsiste(const char* inscricao, const char* uf) {
  gStandIn.Numbers.push_back(inscricao);
  gStandIn.States.push_back(uf);
  return gStandIn.Answer;
}

class TStandInLibrary : public platform::TDynamicLibrary {
 public:
  explicit TStandInLibrary(bool hasFunction) : FHasFunction(hasFunction) { ++gStandIn.Loads; }
  ~TStandInLibrary() override { ++gStandIn.Unloads; }
  void* Symbol(const std::string& name) override {
    return FHasFunction && name == "ConsisteInscricaoEstadual"
               ? reinterpret_cast<void*>(&StandInConsiste)
               : nullptr;
  }

 private:
  bool FHasFunction;
};

enum class TLibraryState { Absent, WithoutFunction, StandIn };

class TLibraryEnv : public platform::EnvWrapper {
 public:
  explicit TLibraryEnv(TLibraryState state) : EnvWrapper(platform::Env::Default()), FState(state) {}
  std::vector<String> Requested;
  std::unique_ptr<platform::TDynamicLibrary> LoadLibrary(const String& name) override {
    Requested.push_back(name);
    if (FState == TLibraryState::Absent) return nullptr;
    return std::make_unique<TStandInLibrary>(FState == TLibraryState::StandIn);
  }

 private:
  TLibraryState FState;
};

class StateRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { gStandIn = TStandInCalls(); }
  ui::TScriptedUI FUI;
  ui::ScopedUI FScope{FUI};

  std::vector<std::pair<String, String>> Shown() const {
    std::vector<std::pair<String, String>> out;
    for (const auto& d : FUI.Dialogs) {
      EXPECT_EQ(d.Request.Kind, ui::TMsgDlgType::mtWarning);
      EXPECT_EQ(d.Request.Buttons.size(), 1u);
      out.emplace_back(d.Request.Caption, d.Request.Text);
    }
    return out;
  }
};

using TShown = std::vector<std::pair<String, String>>;

TEST_F(StateRegistrationTest, LibraryAbsent) {
  TLibraryEnv env(TLibraryState::Absent);
  platform::ScopedEnv scope(env);
  EXPECT_FALSE(TUtil::ValidarIE(u"123.456.789.012", u"SP"));
  EXPECT_EQ(env.Requested, std::vector<String>{u"DllInscE32.Dll"});
  EXPECT_EQ(Shown(),
            (TShown{{u"IE", u"Não foi encontrada a dll !"},
                    {u"Sistema informa:", u"Inscrição Estadual é inválida (123.456.789.012/SP)"}}));
}

TEST_F(StateRegistrationTest, FunctionMissing) {
  TLibraryEnv env(TLibraryState::WithoutFunction);
  platform::ScopedEnv scope(env);
  EXPECT_FALSE(TUtil::ValidarIE(u"110042490114", u"SP"));
  EXPECT_EQ(Shown(),
            (TShown{{u"IE", u"Dll não carregada !"},
                    {u"Sistema informa:", u"Inscrição Estadual é inválida (110042490114/SP)"}}));
  EXPECT_EQ(gStandIn.Loads, 1);
  EXPECT_EQ(gStandIn.Unloads, 1);
}

TEST_F(StateRegistrationTest, StandInSeesStrippedNumberAndStateAsWritten) {
  TLibraryEnv env(TLibraryState::StandIn);
  platform::ScopedEnv scope(env);
  EXPECT_TRUE(TUtil::ValidarIE(u"123.456.789.012", u"SP"));
  EXPECT_TRUE(TUtil::ValidarIE(u" ISENTO ", u"sp"));
  EXPECT_TRUE(TUtil::ValidarIE(u"Ção-1", u"mg"));
  EXPECT_TRUE(FUI.Dialogs.empty());
  EXPECT_EQ(gStandIn.Numbers, (std::vector<std::string>{"123456789012", "ISENTO", "\xC7\xE3o1"}));
  EXPECT_EQ(gStandIn.States, (std::vector<std::string>{"SP", "sp", "mg"}));
  // Loaded and unloaded on every call.
  EXPECT_EQ(gStandIn.Loads, 3);
  EXPECT_EQ(gStandIn.Unloads, 3);

  gStandIn.Answer = 1;
  EXPECT_FALSE(TUtil::ValidarIE(u"123.456.789.012", u"sp"));
  EXPECT_EQ(Shown(),
            (TShown{{u"Sistema informa:", u"Inscrição Estadual é inválida (123.456.789.012/sp)"}}));
}

TEST_F(StateRegistrationTest, OurLibraryFromTheProgramFolder) {
  EXPECT_TRUE(TUtil::ValidarIE(u"110.042.490.114", u"SP"));
  EXPECT_TRUE(TUtil::ValidarIE(u"062.307.904/0081", u"mg"));
  EXPECT_TRUE(FUI.Dialogs.empty());
  EXPECT_FALSE(TUtil::ValidarIE(u"110.042.490.115", u"SP"));
  EXPECT_FALSE(TUtil::ValidarIE(u"110042490114", u"XX"));
  EXPECT_EQ(Shown(),
            (TShown{{u"Sistema informa:", u"Inscrição Estadual é inválida (110.042.490.115/SP)"},
                    {u"Sistema informa:", u"Inscrição Estadual é inválida (110042490114/XX)"}}));
}

// Numbers from the state tax authorities' published examples (SINTEGRA "roteiro de crítica"
// pages, SEFAZ-BA, SEFAZ-PR) and registrations listed in public test suites.
struct TStateCase {
  const char* Uf;
  std::vector<const char*> Valid, Invalid;
};

const TStateCase kStateCases[] = {
    {"AC",
     {"0100482300112", "0102190200165", "0101296300289"},
     {"0100482300113", "0102190200161", "0200482300112", "010048230011"}},
    {"AL", {"240000048", "241065550", "248429981"}, {"240000049", "241065551", "250000048"}},
    {"AP",
     {"030123459", "030380340", "030273455", "030131818"},
     {"030123458", "030380341", "040123459"}},
    {"AM", {"042933684", "041330188", "042201624"}, {"042933681", "0429336840"}},
    {"BA",
     {"12345663", "61234557", "123456748", "162345651", "41902653", "77893325", "100000306"},
     {"12345664", "61234558", "123456749", "162345650", "41902652"}},
    {"CE", {"060000015", "063873770", "069108595"}, {"060000016", "063873771"}},
    {"DF",
     {"0730000100109", "0732709900174", "0824761500136"},
     {"0730000100108", "0732709900171", "0930000100109"}},
    {"ES", {"301188327", "082376123", "082585300"}, {"301188328", "082376121"}},
    {"GO",
     {"109876547", "103450599", "104555270", "110944020", "110944021"},
     {"109876548", "103450591", "129876547"}},
    {"MA", {"120000385", "121498298", "123110130"}, {"120000386", "121498291", "130000385"}},
    {"MT",
     {"00130000019", "00133337413", "00131235460", "130000019"},
     {"00130000010", "00133337411", "13000001"}},
    {"MS", {"280405383", "283370645", "283235560"}, {"280405384", "283370641", "290405383"}},
    {"MG",
     {"0623079040081", "2615950220092", "7000547460067"},
     {"0623079040082", "0623079040091", "2615950220091"}},
    {"PA",
     {"159999995", "151925941", "751234567", "791234568"},
     {"159999996", "151925940", "741234564", "801234565"}},
    {"PB", {"060000015", "161435947", "160506328"}, {"060000016", "161435941"}},
    {"PR", {"1234567850", "4100161414", "9053527172"}, {"1234567851", "1234567840", "4100161411"}},
    {"PE",
     {"032141840", "027693368", "18171203059328", "18171001920081"},
     {"032141841", "027693361", "18171203059321"}},
    {"PI", {"193016567", "169609154", "194010406"}, {"193016568", "169609151"}},
    {"RJ", {"99999993", "78890169", "85190881"}, {"99999994", "78890161", "788901690"}},
    {"RN",
     {"200400401", "2000400400", "200887890", "2074337760"},
     {"200400402", "2000400401", "200887891", "100400401"}},
    {"RS", {"2243658792", "0240130111", "0962003670"}, {"2243658793", "0240130110"}},
    {"RO",
     {"101625213", "00000000625213", "00000001656554"},
     {"101625214", "00000000625214", "00000001656551"}},
    {"RR", {"240066281", "240151303", "240106210"}, {"240066282", "240151301", "250066281"}},
    {"SC", {"251040852", "255830696", "252625080"}, {"251040853", "255830691"}},
    {"SP",
     {"110042490114", "692015742119", "P011004243002", "P045274182118"},
     {"110042490115", "110042491114", "P011004244002", "P645098352111", "P01100424300"}},
    {"SE", {"271234563", "271126973", "270622020"}, {"271234564", "271126971"}},
    {"TO",
     {"29010227836", "290021014", "293799490"},
     {"29010227837", "29040227836", "290921014", "990655293"}},
};

TEST(StateRegistrationLibrary, RulesPerState) {
  const auto library = platform::Env::Default().LoadLibrary(u"DllInscE32.Dll");
  ASSERT_NE(library, nullptr) << "libDllInscE32.so is built beside the tests";
  const auto consiste =
      reinterpret_cast<TConsisteInscricaoEstadual>(library->Symbol("ConsisteInscricaoEstadual"));
  ASSERT_NE(consiste, nullptr);
  for (const TStateCase& c : kStateCases) {
    for (const char* number : c.Valid)
      EXPECT_EQ(consiste(number, c.Uf), 0) << c.Uf << " " << number;
    for (const char* number : c.Invalid)
      EXPECT_EQ(consiste(number, c.Uf), 1) << c.Uf << " " << number;
    // Any state refuses an empty text, a mask left in and letters, and accepts ISENTO.
    EXPECT_EQ(consiste("", c.Uf), 1) << c.Uf;
    EXPECT_EQ(consiste("12.345", c.Uf), 1) << c.Uf;
    EXPECT_EQ(consiste("ABCDEFGHI", c.Uf), 1) << c.Uf;
    EXPECT_EQ(consiste("isento", c.Uf), 0) << c.Uf;
  }
  EXPECT_EQ(consiste("110042490114", "sp"), 0);  // either case
  EXPECT_EQ(consiste("110042490114", "XX"), 2);
  EXPECT_EQ(consiste("110042490114", "S"), 2);
  EXPECT_EQ(consiste(nullptr, "SP"), 2);
  EXPECT_EQ(consiste("110042490114", nullptr), 2);
}

}  // namespace
