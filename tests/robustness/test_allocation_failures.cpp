// An open that runs out of memory at any of its allocations fails with
// std::bad_alloc and leaves nothing behind: no open descriptor, no extracted
// temporary file; the same reader then opens the file. (Under the sanitizers
// the leak checker sees the memory as well.)
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "AllocationLimit.h"
#include "ProcessResources.h"
#include "QXDataReader.h"
#include "RobustnessFixture.h"

namespace qxrobust {
namespace {

TEST(AllocationFailures, AnOpenThatRunsOutOfMemoryLeavesNoDescriptorOrTemporaryFile) {
    TempDir dir("qxalloc");
    for (const Container& c : {Container{4, false, false}, Container{4, true, false}, Container{4, false, true}}) {
        SCOPED_TRACE(c.Name());
        qxkit::Recording rec = MakeRecording(Kind::Mixed, true);
        const std::string path = dir.file("r" + std::string(c.Extension()));
        qxkit::WriteBytes(path, BuildFile(rec, c, dir.file("scratch")));
        std::vector<char> name(path.begin(), path.end());
        name.push_back(0);

        PrivateTmp tmp;
        CQXDataReader reader;
        QXFileInfo info;
        const size_t descriptors = OpenDescriptors();
        long failures = 0;
        bool opened = false;
        for (long at = 1; !opened && at < (1L << 20); ++at) {
            FailAllocation(at);
            try {
                reader.QXOpenDataFile(name.data(), &info);
                opened = true;
            } catch (const std::bad_alloc&) {
                ++failures;
            } catch (const DataReaderLibException& e) {
                FailAllocation(0);
                FAIL() << "allocation " << at << ": status " << e.status << " " << e.what();
            }
            FailAllocation(0);
            if (opened) break;
            ASSERT_EQ(tmp.entries(), 0u) << "temporary files left by a failure at allocation " << at;
            ASSERT_EQ(OpenDescriptors(), descriptors) << "descriptors left by a failure at allocation " << at;
        }
        ASSERT_TRUE(opened);
        EXPECT_GT(failures, 0);
        // What it opened is what a reader that never ran short sees.
        CQXDataReader reference;
        QXFileInfo referenceInfo;
        reference.QXOpenDataFile(name.data(), &referenceInfo);
        EXPECT_EQ(reader.QXGetChannelListCount(), reference.QXGetChannelListCount());
        EXPECT_EQ(info.sample_rate, referenceInfo.sample_rate);
        reference.QXCloseDataFile();
        reader.QXCloseDataFile();
        EXPECT_EQ(tmp.entries(), 0u);
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

}  // namespace
}  // namespace qxrobust
