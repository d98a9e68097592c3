// A connection string as it is shown: the password masked, everything else as the operator typed it.
#include "records/ServerAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace records {
namespace {

struct MaskCase {
    const char* given;
    const char* shown;
};

TEST(MaskConnInfo, HidesThePasswordInEveryFormTheClientLibraryReads) {
    const MaskCase cases[] = {
        // key=value words
        {"host=db.line port=5432 dbname=records user=bench password=s3cret",
         "host=db.line port=5432 dbname=records user=bench password=********"},
        {"password=s3cret host=db", "password=******** host=db"},
        {"host=db password = s3cret user=bench", "host=db password = ******** user=bench"},
        {"host=db password='two words' user=bench", "host=db password=******** user=bench"},
        {R"(host=db password='it\'s \\ here' user=bench)", "host=db password=******** user=bench"},
        {R"(host=db password=back\ slash user=bench)", "host=db password=******** user=bench"},
        {"host=db\tpassword=s3cret\nuser=bench", "host=db\tpassword=********\nuser=bench"},
        // spaces after '=' are skipped: the password here is "user=bench"
        {"host=db password= user=bench", "host=db password= ********"},
        // a look-alike key is not the password
        {"host=db passwordfile=x sslpassword=y", "host=db passwordfile=x sslpassword=y"},
        {"host=db user=bench", "host=db user=bench"},
        {"service=line", "service=line"},
        {"", ""},
        // URIs
        {"postgresql://bench:s3cret@db.line:5432/records",
         "postgresql://bench:********@db.line:5432/records"},
        {"postgres://bench:s3cret@db.line/records", "postgres://bench:********@db.line/records"},
        {"postgresql://bench:p%40ss@db/records", "postgresql://bench:********@db/records"},
        {"postgresql://bench:@db/records", "postgresql://bench:********@db/records"},
        {"postgresql://bench@db/records", "postgresql://bench@db/records"},
        {"postgresql://db/records?user=bench&password=s3cret&sslmode=verify-full",
         "postgresql://db/records?user=bench&password=********&sslmode=verify-full"},
        {"postgresql://db/records?pass%77ord=s3cret", "postgresql://db/records?pass%77ord=********"},
        {"postgresql://bench:a@db,b:x@c/records?password=z",
         "postgresql://bench:********@db,b:x@c/records?password=********"},
        // the '@' that ends the user information must come before the first '/'
        {"postgresql://db/records?application_name=a@b", "postgresql://db/records?application_name=a@b"},
        {"postgresql://", "postgresql://"},
        // a URI given as the dbname of key=value words is read as a connection string of its own
        {"dbname=postgresql://bench:s3cret@db/records connect_timeout=5",
         "dbname='postgresql://bench:********@db/records' connect_timeout=5"},
        {"dbname='host=db password=s3cret'", "dbname='host=db password=********'"},
        {"dbname=records", "dbname=records"},
    };
    for (const auto& c : cases) {
        const auto shown = MaskConnInfo(c.given);
        EXPECT_EQ(shown, c.shown) << "given: " << c.given;
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    }
}

} // namespace
} // namespace records
