#include <gtest/gtest.h>

#include "util/errors.h"
#include "util/json.h"

using namespace tavrino;

TEST(JsonValueTextTest, NumbersOutsideTheSignedRangeAreRefusedNotWrapped) {
    const Json j = *parseJson(R"({"max":18446744073709551615,"big":9223372036854775808,"top":9223372036854775807,
                                 "neg":-5,"whole":1200.0,"half":2.5,"int":100,"yes":true,
                                 "huge":1e308})");
    EXPECT_THROW(jsonText(j, "max"), RecordFormatError);
    EXPECT_THROW(jsonText(j, "big"), RecordFormatError);
    EXPECT_THROW(jsonInt(j, "max"), RecordFormatError);
    EXPECT_EQ(jsonText(j, "top"), "9223372036854775807");
    EXPECT_EQ(jsonInt(j, "top"), INT64_MAX);
    EXPECT_EQ(jsonText(j, "neg"), "-5");
    // Integers as digits; a number written with a fraction keeps one digit after the point.
    EXPECT_EQ(jsonText(j, "int"), "100");
    EXPECT_EQ(jsonText(j, "whole"), "1200.0");
    EXPECT_EQ(jsonText(j, "half"), "2.5");
    EXPECT_EQ(jsonText(j, "yes"), "true");
    EXPECT_EQ(jsonText(j, "absent"), "");
    EXPECT_EQ(jsonLooseInt(j, "max"), 0);  // unreadable, not -1
    EXPECT_EQ(jsonLooseInt(j, "top"), INT64_MAX);
    // Read as text, a huge float stays what it is; the books' amount rule refuses it later.
    EXPECT_EQ(jsonText(j, "huge").substr(0, 4), "1000");
}
