#include "VoiceLibrary/DatabaseManager.h"

#include "TemporaryRoots.h"
#include "VoiceFolders.h"

// The process-wide slot makes its object once per run: this check has a
// binary of its own.
class DatabaseManagerInstanceTest : public TemporaryRoots
{
};

TEST_F (DatabaseManagerInstanceTest, GetInstanceAfterDeleteInstanceIsNullAndDoesNotRescan)
{
    ASSERT_TRUE (writeVoiceFolder (userData().getChildFile ("databases").getChildFile ("a"), "Alto"));

    auto* manager = DatabaseManager::getInstance();
    ASSERT_NE (manager, nullptr);
    EXPECT_EQ (DatabaseManager::getInstance(), manager);
    EXPECT_NE (manager->findDatabase ("Alto"), nullptr);

    DatabaseManager::deleteInstance();
    EXPECT_EQ (DatabaseManager::getInstance(), nullptr);
    EXPECT_EQ (DatabaseManager::getInstance(), nullptr);
}
