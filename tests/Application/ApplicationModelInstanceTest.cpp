#include "Application/ApplicationModel.h"
#include "Application/Base/ProcessGlobals.h"
#include "TemporaryRoots.h"

#include <gtest/gtest.h>

namespace
{
class ApplicationModelInstanceTest : public TemporaryRoots
{
};

// The slot is closed for good after destroy, so this runs in its own binary.
TEST_F (ApplicationModelInstanceTest, CreatedOnceAndNeverAgainAfterDeletion)
{
    auto* first = ApplicationModel::getInstance();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (ApplicationModel::getInstance(), first);
    EXPECT_EQ (first->getProject(), nullptr);

    EXPECT_TRUE (ProcessGlobals::get().getSingletonSlot (ProcessGlobals::Singleton::applicationModel).destroy());
    EXPECT_EQ (ApplicationModel::getInstance(), nullptr);
    EXPECT_TRUE (settingsFile().existsAsFile());
}
} // namespace
