// The quit decisions and their log lines, path by path.
#include "app/shell/QuitProtocol.hpp"

#include <gtest/gtest.h>

#include "tests/support/LogCapture.hpp"

namespace {

using Lines = std::vector<std::string>;
using Next = QuitProtocol::Next;
using Decision = QuitProtocol::Decision;

TEST(QuitProtocol, ThePageClosesItsTabsThenTheProgramEnds) {
    LogCapture log;
    QuitProtocol quit;
    // The first request never ends the program. It asks the page and writes the first log line.
    EXPECT_EQ(quit.shouldTerminate(), Decision::askPage);
    // The answer "asked" with true as the third argument means the program waits, still
    // unapproved, for the page.
    EXPECT_EQ(quit.pageAnswered("asked", false, true), Next::waitForPage);
    EXPECT_FALSE(quit.approved());
    // Closing the tabs approves the quit, so the next request ends the program at once.
    quit.pageClosedTabs();
    EXPECT_EQ(quit.shouldTerminate(), Decision::terminateNow);
    EXPECT_EQ(log.messages(), (Lines{"quit: requested, asking the page", "quit: page answered asked",
                                     "quit: page closed its tabs", "quit: approved, terminating"}));
}

TEST(QuitProtocol, APageClosingItsTabsBeforeItsAnswerArrivesIsLoggedInOrder) {
    // The page posts /api/quit at once: the program ends before the quit
    // query's answer arrives, so that answer's line is written with the post.
    LogCapture log;
    QuitProtocol quit;
    EXPECT_EQ(quit.shouldTerminate(), Decision::askPage);
    // The tabs close before any answer arrives. The protocol writes the "answered asked" line at
    // that moment, so the log keeps its order.
    quit.pageClosedTabs();
    EXPECT_EQ(quit.shouldTerminate(), Decision::terminateNow);
    const Lines expected{"quit: requested, asking the page", "quit: page answered asked",
                         "quit: page closed its tabs", "quit: approved, terminating"};
    EXPECT_EQ(log.messages(), expected);
    // Should the answer still arrive, it neither repeats the line nor stops the quit.
    EXPECT_EQ(quit.pageAnswered("asked", false, true), Next::waitForPage);
    EXPECT_TRUE(quit.approved());
    EXPECT_EQ(log.messages(), expected);
}

TEST(QuitProtocol, APageThatNeverAnswersLeavesTheProgramOpenAndAsksAgain) {
    LogCapture log;
    QuitProtocol quit;
    EXPECT_EQ(quit.shouldTerminate(), Decision::askPage);
    EXPECT_EQ(quit.pageAnswered("asked", false, true), Next::waitForPage);
    // An answer alone does not approve, so a second request asks the page again and logs the
    // request line once more.
    EXPECT_EQ(quit.shouldTerminate(), Decision::askPage);
    EXPECT_EQ(log.messages().back(), "quit: requested, asking the page");
}

TEST(QuitProtocol, APageSilentPastTheLimitGetsTheFallbackAlertOnce) {
    LogCapture log;
    QuitProtocol quit;
    quit.shouldTerminate();
    // query() gives the id of the query now open. Each request that asks the page opens a new one.
    unsigned long first = quit.query();
    quit.shouldTerminate();
    // The limit of an earlier query passing while a later one is open changes nothing.
    EXPECT_EQ(quit.pageSilent(first), Next::waitForPage);
    // A timeout for the open query brings the alert and its log line, but a second timeout for the
    // same query does not bring it again.
    EXPECT_EQ(quit.pageSilent(quit.query()), Next::fallbackAlert);
    EXPECT_EQ(quit.pageSilent(quit.query()), Next::waitForPage);
    EXPECT_EQ(log.messages(), (Lines{"quit: requested, asking the page", "quit: requested, asking the page",
                                     "quit: page did not answer in time"}));
    // true means the user chose to quit anyway, which approves the quit.
    EXPECT_TRUE(quit.fallbackDismissed(true));
    EXPECT_EQ(quit.shouldTerminate(), Decision::terminateNow);

    // A page that answers in time is not alerted about.
    QuitProtocol answered;
    answered.shouldTerminate();
    answered.pageAnswered("asked", false, true);
    // A page that has answered does not trigger the alert when its query later times out.
    EXPECT_EQ(answered.pageSilent(answered.query()), Next::waitForPage);
}

TEST(QuitProtocol, NoPageEverLoadedEndsWithoutAnAlert) {
    LogCapture log;
    QuitProtocol quit;
    quit.shouldTerminate();
    // "no-page" with false as the third argument ends the program with no alert and approves at
    // once.
    EXPECT_EQ(quit.pageAnswered("no-page", false, false), Next::terminate);
    EXPECT_TRUE(quit.approved());
    EXPECT_EQ(quit.shouldTerminate(), Decision::terminateNow);
    EXPECT_EQ(log.messages(), (Lines{"quit: requested, asking the page", "quit: page answered no-page",
                                     "quit: approved, terminating"}));
}

struct AnswerCase {
    const char* name;
    std::optional<std::string> answer;
    bool failed;
    const char* line;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// With true as the third argument, every answer other than "asked" brings the alert. A failed
// script logs "with an error", and missing or unknown text logs "nothing".
const AnswerCase fallbackCases[] = {
    {"LoadedPageWithoutQuit", "no-page", false, "quit: page answered no-page"},
    {"ScriptFailed", std::nullopt, true, "quit: page answered nothing with an error"},
    {"NoText", std::nullopt, false, "quit: page answered nothing"},
    {"OtherText", "maybe", false, "quit: page answered nothing"},
};

class QuitFallback : public testing::TestWithParam<AnswerCase> {};

TEST_P(QuitFallback, TheUserDecides) {
    const AnswerCase& c = GetParam();
    LogCapture log;
    QuitProtocol quit;
    quit.shouldTerminate();
    EXPECT_EQ(quit.pageAnswered(c.answer, c.failed, true), Next::fallbackAlert);
    EXPECT_EQ(log.messages().back(), c.line);

    // Cancelling returns false and leaves the quit unapproved, so the next request asks the page
    // again.
    EXPECT_FALSE(quit.fallbackDismissed(false));
    EXPECT_EQ(log.messages().back(), "quit: fallback alert -> cancel");
    EXPECT_FALSE(quit.approved());
    EXPECT_EQ(quit.shouldTerminate(), Decision::askPage);

    // A second answer of the same kind brings the alert again, and this time the user quits.
    quit.pageAnswered(c.answer, c.failed, true);
    EXPECT_TRUE(quit.fallbackDismissed(true));
    EXPECT_EQ(log.messages().back(), "quit: fallback alert -> quit anyway");
    EXPECT_EQ(quit.shouldTerminate(), Decision::terminateNow);
}

INSTANTIATE_TEST_SUITE_P(Answers, QuitFallback, testing::ValuesIn(fallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuitProtocol, AnApprovedStartFailureNeverAsks) {
    LogCapture log;
    QuitProtocol quit;
    // Approving beforehand skips the page entirely, so only the terminating line is logged.
    quit.approve();
    EXPECT_EQ(quit.shouldTerminate(), Decision::terminateNow);
    EXPECT_EQ(log.messages(), (Lines{"quit: approved, terminating"}));
}

}  // namespace
