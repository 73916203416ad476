// Where the records are kept (environment, station setting, the user's own
// file) and how that place is shown: never with a password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "records/StoreLocation.h"

namespace bw::records {
namespace {

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    // For each name the old value is saved (nullopt when unset) and the new one applied. The map
    // keys are unique, so each name is saved once and the destructor restores each of them.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            Set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            Set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // nullopt unsets the variable, while any value, even an empty string, sets it. The
    // empty-environment rows depend on this difference.
    static void Set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// nullopt in `environment` or `dataHome` means the variable is unset. An empty string means it is
// set to nothing.
struct PlaceRow {
    const char* name;
    std::optional<std::string> environment;  // BURNWRIGHT_RECORDS
    std::string setting;
    std::optional<std::string> dataHome;  // XDG_DATA_HOME
    StoreLocation::Kind kind;
    std::string target;
    bool isDefault;
};
// The case by its name in the test log.
void PrintTo(const PlaceRow& row, std::ostream* os) {
    *os << row.name;
}


class StorePlaces : public ::testing::TestWithParam<PlaceRow> {};

TEST_P(StorePlaces, ComeFromEnvironmentSettingOrTheUsersFolder) {
    const PlaceRow& row = GetParam();
    // HOME is fixed so that the fallback data folder is predictable: /home/operator/.local/share.
    ScopedEnvironment env({{kRecordsVariable, row.environment},
                           {"XDG_DATA_HOME", row.dataHome},
                           {"HOME", std::string("/home/operator")}});
    StoreLocation where;
    std::string error;
    // /opt/station1 is the station folder, which a relative setting is placed in. For example,
    // "line.db" becomes /opt/station1/line.db.
    ASSERT_TRUE(ChooseStoreLocation(row.setting, "/opt/station1", &where, &error)) << error;
    EXPECT_EQ(where.kind, row.kind);
    EXPECT_EQ(where.target, row.target);
    EXPECT_EQ(where.isDefault, row.isDefault);
}

const auto kSqlite = StoreLocation::Kind::Sqlite;
const auto kServer = StoreLocation::Kind::Postgres;

INSTANTIATE_TEST_SUITE_P(
    Table, StorePlaces,
    ::testing::Values(
        PlaceRow{"NothingSetIsTheUsersOwnFile", std::nullopt, "", "/data", kSqlite,
                 "/data/Korvane/records.db", true},
        PlaceRow{"ARelativeDataHomeIsIgnored", std::nullopt, "", "data", kSqlite,
                 "/home/operator/.local/share/Korvane/records.db", true},
        PlaceRow{"TheSettingNamesAFile", std::nullopt, "/srv/line/records.db", "/data", kSqlite,
                 "/srv/line/records.db", false},
        PlaceRow{"ARelativeFileIsInTheStationFolder", std::nullopt, "line.db", "/data", kSqlite,
                 "/opt/station1/line.db", false},
        PlaceRow{"TheSettingNamesAServer", std::nullopt, "postgresql://line@db/records",
                 std::nullopt, kServer, "postgresql://line@db/records", false},
        PlaceRow{"TheShortSchemeNamesAServerToo", std::nullopt, "postgres://db/records",
                 std::nullopt, kServer, "postgres://db/records", false},
        PlaceRow{"TheEnvironmentWinsOverTheSetting", "postgresql://db/line", "/srv/line/records.db",
                 std::nullopt, kServer, "postgresql://db/line", false},
        PlaceRow{"AnEmptyEnvironmentCountsAsUnset", "", "/srv/line/records.db", std::nullopt,
                 kSqlite, "/srv/line/records.db", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct OffRow {
    const char* name;
    std::optional<std::string> environment;  // BURNWRIGHT_RECORDS
    std::string setting;
    bool off;
};

class RecordsOff : public ::testing::TestWithParam<OffRow> {};

TEST_P(RecordsOff, BySettingOrEnvironmentWhichWins) {
    const OffRow& row = GetParam();
    ScopedEnvironment env({{kRecordsVariable, row.environment}});
    // A non-empty environment value decides alone: "Off" in any case switches records off, and a
    // path switches them on. Otherwise the setting decides: "off" or "OFF" switches them off, but
    // "off.db" is a file name and does not.
    EXPECT_EQ(RecordsSwitchedOff(row.setting), row.off);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordsOff,
    ::testing::Values(OffRow{"NothingSetKeepsThemOn", std::nullopt, "", false},
                      OffRow{"TheSettingSwitchesThemOff", std::nullopt, "off", true},
                      OffRow{"InAnyCase", std::nullopt, "OFF", true},
                      OffRow{"AFileNamedLikeItIsNotOff", std::nullopt, "off.db", false},
                      OffRow{"TheEnvironmentSwitchesThemOn", "/srv/records.db", "off", false},
                      OffRow{"TheEnvironmentSwitchesThemOff", "Off", "/srv/records.db", true},
                      OffRow{"AnEmptyEnvironmentLeavesTheSetting", "", "off", true}),
    [](const auto& info) { return std::string(info.param.name); });

// `shown` is the URL with each password replaced by ***. `secrets` lists, in order, every text
// that must never appear.
struct UrlRow {
    const char* name;
    std::string url;
    std::string shown;
    std::vector<std::string> secrets;
};
// The case by its name in the test log.
void PrintTo(const UrlRow& row, std::ostream* os) {
    *os << row.name;
}


class ServerUrls : public ::testing::TestWithParam<UrlRow> {};

TEST_P(ServerUrls, AreShownWithoutTheirPassword) {
    // Built directly rather than through ChooseStoreLocation, so only the display and scrubbing
    // code is exercised.
    StoreLocation where{StoreLocation::Kind::Postgres, GetParam().url, false};
    EXPECT_EQ(where.Shown(), GetParam().shown);
    EXPECT_EQ(where.Secrets(), GetParam().secrets);
    // Each secret is also hidden inside free text. For example, "failed for s3cret!" becomes
    // "failed for ***!".
    for (const std::string& secret : GetParam().secrets)
        EXPECT_EQ(ScrubSecrets("failed for " + secret + "!", where.Secrets()), "failed for ***!");
}

// A password can sit in the user part, in a `password` query parameter, or in both, and each
// occurrence is masked. A percent-encoded password lists both its written and decoded forms as
// secrets. A parameter name written with a percent escape is still recognised and keeps its escape
// in the shown text. Other parameters such as host=/tmp/x stay visible.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerUrls,
    ::testing::Values(UrlRow{"NoPassword",
                             "postgresql://line@db:5432/records",
                             "postgresql://line@db:5432/records",
                             {}},
                      UrlRow{"PasswordOfTheUserPart",
                             "postgresql://line:s3cret@db:5432/records",
                             "postgresql://line:***@db:5432/records",
                             {"s3cret"}},
                      UrlRow{"EncodedAtSignInThePassword",
                             "postgresql://line:p%40ss@db/records",
                             "postgresql://line:***@db/records",
                             {"p%40ss", "p@ss"}},
                      UrlRow{"PasswordParameter",
                             "postgres://db/records?user=line&password=s3cret&ssl=1",
                             "postgres://db/records?user=line&password=***&ssl=1",
                             {"s3cret"}},
                      UrlRow{"EncodedParameterName",
                             "postgresql://db/r?pass%77ord=s3cret",
                             "postgresql://db/r?pass%77ord=***",
                             {"s3cret"}},
                      UrlRow{"BothPlaces",
                             "postgresql://u:one@db/r?password=two",
                             "postgresql://u:***@db/r?password=***",
                             {"one", "two"}},
                      UrlRow{"SocketFolderInTheQuery",
                             "postgresql://u:pw@/r?host=/tmp/x",
                             "postgresql://u:***@/r?host=/tmp/x",
                             {"pw"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerUrls, ASlashInThePasswordIsRefusedWithoutShowingIt) {
    ScopedEnvironment env({{kRecordsVariable, std::nullopt}});
    StoreLocation where;
    std::string error;
    // A raw slash in the password is refused. The message points to %2F and never repeats the
    // password itself.
    EXPECT_FALSE(ChooseStoreLocation("postgresql://line:ab/cd@db/records", "/opt", &where, &error));
    EXPECT_NE(error.find("%2F"), std::string::npos) << error;
    EXPECT_EQ(error.find("ab/cd"), std::string::npos) << error;
}

TEST(StoreTexts, OneLineAndPrintable) {
    EXPECT_EQ(OneLine("FATAL:  no such database\nDETAIL:  x\r\n"),
              "FATAL: no such database DETAIL: x");
    // OneLine joins lines and collapses runs of spaces, so two spaces after "FATAL:" become one
    // and the trailing CR and LF vanish. Printable writes a newline as \x0A.
    EXPECT_EQ(Printable("/srv/a\nb.db"), "/srv/a\\x0Ab.db");
}

}  // namespace
}  // namespace bw::records
