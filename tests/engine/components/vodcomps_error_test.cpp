/*
 * Checks how engine and foreign exceptions turn into EVODError, and what VODGuard lets out under
 * each abort rule. The first test builds errors directly and reads their fields; the second runs
 * callables through the guard and compares a text naming the result.
 */
#include "engine/foundation/vodcommon.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

TEST(VODErrorTest, CarriesTheEngineErrorOrMarksAForeignOne) {
    const EVODError engine(EVODException::CreateAtPosition(501, "Login failed (x)", 3, 7));
    EXPECT_EQ(engine.ErrorCode(), 501);
    EXPECT_EQ(engine.ErrorMsg(), "Login failed (x)");
    EXPECT_EQ(engine.Message(), "VadorirOR Error #501 Login failed (x)");
    EXPECT_EQ(engine.Line(), 3);
    EXPECT_EQ(engine.Column(), 7);

    // An exception from outside the engine gets code 9999, and its message stays bare, without the
    // prefix and number.
    const EVODError foreign(std::runtime_error("disk on fire"));
    EXPECT_EQ(foreign.ErrorCode(), 9999);
    EXPECT_EQ(foreign.ErrorMsg(), "disk on fire");
    EXPECT_EQ(foreign.Message(), "disk on fire");
}

// What each kind of exception becomes under both abort rules.
TEST(VODErrorTest, GuardConvertsAsTheAbortRuleSays) {
    struct Case {
        std::function<void()> raise;
        const char* silent;
        const char* swallow;
    };
    // Only the first row differs between the rules: Swallow absorbs EVODAbortException, while a
    // plain Abort() still gets out.
    const std::vector<Case> cases = {
        {[] { throw EVODAbortException("stop"); }, "abort", "swallowed"},
        {[] { Abort(); }, "abort", "abort"},
        {[] { throw EVODException(300, "locked"); }, "EVODError 300", "EVODError 300"},
        {[] { throw std::runtime_error("odd"); }, "EVODError 9999", "EVODError 9999"},
        {[] { DatabaseError("plain"); }, "EDatabaseError", "EDatabaseError"},
        {[] {}, "done", "done"},
    };
    // No handler here takes std::runtime_error, so that case yields "EVODError 9999" only if
    // VODGuard converted it first.
    auto outcome = [](const std::function<void()>& raise, TVODAbortRule rule) -> std::string {
        try {
            return VODGuard(raise, rule) ? "done" : "swallowed";
        } catch (const EAbort&) {
            return "abort";
        } catch (const EVODError& e) {
            return "EVODError " + std::to_string(e.ErrorCode());
        } catch (const EDatabaseError&) {
            return "EDatabaseError";
        }
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.raise, TVODAbortRule::Silent), c.silent);
        EXPECT_EQ(outcome(c.raise, TVODAbortRule::Swallow), c.swallow);
    }
}

}  // namespace
}  // namespace comptest
