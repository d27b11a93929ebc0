/*
 * Pins down the translation of errors and model result codes into public codes. An error first
 * becomes a model code by its domain and number, and that code is then mapped to a public one. The
 * tables list both ends, so changing one mapping shows up as a failing row.
 */
#include "Common/Source/KRMResultCodes.h"

#include <gtest/gtest.h>

namespace {

TEST(KRMResultCodesTest, EveryModelCodeMapsToItsPublicCode) {
  struct Row {
    int32_t model, pub;
  };
  // The mapping is no fixed offset and cannot be reversed: 3, 9, 10, 22, 23 and 35 all become 4.
  // Values outside the table, such as 1000, pass through unchanged.
  const Row rows[] = {
      {-1, -1}, {0, 0},   {1, 1},   {2, 2},   {3, 4},   {4, 5},   {5, 6},   {6, 7},   {7, 8},   {8, 9},
      {9, 4},   {10, 4},  {11, 10}, {12, 11}, {13, 12}, {14, 13}, {15, 14}, {16, 15}, {17, 16}, {18, 18},
      {19, 18}, {20, 17}, {21, 17}, {22, 4},  {23, 4},  {24, 20}, {25, 21}, {26, 22}, {27, 23}, {28, 24},
      {29, 25}, {30, 26}, {31, 27}, {32, 28}, {33, 29}, {34, 30}, {35, 4},  {36, 36}, {1000, 1000},
  };
  for (const Row& row : rows) EXPECT_EQ(KRMPublicResultCode(row.model), row.pub) << "model " << row.model;
}

TEST(KRMResultCodesTest, ErrorsMapToModelAndPublicCodes) {
  struct Row {
    const char* domain;
    int64_t code;
    int32_t model, pub;
  };
  // The domain counts as much as the number: 404 gives model code 6 from the HTTP fetcher but the
  // general 3 from an unknown domain.
  const Row rows[] = {
      {KRMOAuth2ErrorDomain, -1001, 7, 8},
      {KRMHTTPFetcherErrorDomain, 401, 7, 8},
      {KRMHTTPStatusErrorDomain, 403, 7, 8},
      {KRMHTTPFetcherErrorDomain, 404, 6, 7},
      {KRMHTTPFetcherErrorDomain, 500, 3, 4},
      {KRMHTTPStatusErrorDomain, 304, 8, 9},
      {KRMHTTPStatusErrorDomain, 400, 8, 9},
      {KRMHTTPStatusErrorDomain, 412, 8, 9},
      {KRMHTTPFetcherErrorDomain, -2, 7, 8},
      {KRMHTTPFetcherErrorDomain, 200, 3, 4},
      {KRMHTTPFetcherErrorDomain, -1, 3, 4},
      {plat::kURLErrorDomain, plat::kURLErrorTimedOut, 4, 5},
      {plat::kURLErrorDomain, plat::kURLErrorNetworkConnectionLost, 5, 6},
      {"SomeOtherDomain", 404, 3, 4},
  };
  for (const Row& row : rows) {
    plat::Error error(row.domain, row.code);
    EXPECT_EQ(KRMResultCodeForError(error), row.model) << row.domain << " " << row.code;
    EXPECT_EQ(KRMPublicResultCodeForError(error), row.pub) << row.domain << " " << row.code;
  }
  // Even an empty error gives a failure code, since success ends at 2.
  EXPECT_EQ(KRMResultCodeForError(plat::Error()), 3);  // no error
}

TEST(KRMResultCodesTest, SuccessIsBelowThree) {
  // Negative codes count as success too, because the test has no lower bound.
  for (int32_t code : {-5, 0, 1, 2}) EXPECT_TRUE(KRMIsSuccessResultCode(code)) << code;
  for (int32_t code : {3, 4, 29, 100}) EXPECT_FALSE(KRMIsSuccessResultCode(code)) << code;
}

}  // namespace
