#include <gtest/gtest.h>

#include <set>

#include "ApiClient/KTLJSONParser.h"
#include "ApiClient/VexoApi/KTLQueryVexoi.h"
#include "ApiClient/VexoApi/KTLVexoiObjects.h"

namespace {

std::string compact(const KTLValue& v) { return *KTLJSONParser::stringWithObject_humanReadable_error(v, false); }

TEST(KTLVexoiQueries, ConstructorsSetMethodAndResultClassOnly) {
  auto a = KTLQueryVexoi::queryForNiminternalGetsimpleprofile();
  auto b = KTLQueryVexoi::queryForNiminternalGetsimpleprofile();
  EXPECT_NE(a, b);
  EXPECT_EQ(a->methodName(), "vexoi.niminternal.getsimpleprofile");
  EXPECT_EQ(a->expectedObjectClass(), &KTLVexoiGetSimpleProfileResponse::staticClass());
  a->setOwnerId(std::string("123"));
  a->setUseCachedDataForCircles(false);
  EXPECT_EQ(b->JSON(), nullptr);
  EXPECT_EQ(compact(KTLValue(a->JSON())), R"({"ownerId":"123","useCachedDataForCircles":false})");
  EXPECT_EQ(KTLQueryVexoi::queryForNiminternalLoadblockedpeople()->JSON(), nullptr);
  EXPECT_EQ(KTLQueryVexoi::queryForNiminternalGetchatacls()->uploadParameters(), nullptr);

  auto upload = KTLQueryVexoi::queryForNiminternalUploadmediaWithUploadParameters(
      KTLUploadParameters::uploadParametersWithData_MIMEType(plat::Data{1, 2, 3}, "image/jpeg"));
  ASSERT_TRUE(upload->uploadParameters());
  EXPECT_EQ(upload->uploadParameters()->MIMEType(), "image/jpeg");
  EXPECT_EQ(upload->expectedObjectClass(), &KTLVexoiUploadMediaResponse::staticClass());
  EXPECT_EQ(KTLQueryVexoi::queryForNiminternalMarnelchangecategory()->expectedObjectClass(),
            &KTLVexoiChangeCategoryNimResponse::staticClass());

  auto d = KTLQueryVexoi::queryForNiminternalCreatecircle();
  d->setDescriptionProperty(std::string("close friends"));
  EXPECT_EQ(compact(KTLValue(d->JSON())), R"({"description":"close friends"})");
}

TEST(KTLVexoiQueries, LoadPeopleParameters) {
  auto q = KTLQueryVexoi::queryForNiminternalLoadpeople();
  auto id = KTLVexoiDataCircleMemberId::object();
  id->setObfuscatedTerrelId(std::string("1234567890"));
  q->setCircleMemberId(std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>{id});
  q->setIncludeMemberships(true);
  EXPECT_EQ(compact(KTLValue(q->JSON())),
            R"({"circleMemberId":[{"obfuscatedTerrelId":"1234567890"}],"includeMemberships":true})");
  EXPECT_EQ((*q->circleMemberId())[0], id);
}

TEST(KTLVexoiObjects, TypedViewsOfTheAnswers) {
  auto json = KTLJSONParser::objectWithString_error(R"({
    "personList": {"person": [{"memberId": {"obfuscatedTerrelId": "7"},
                               "membership": [{"circleId": {"focusId": "f1"}}],
                               "memberProperties": {"displayName": "Ann", "unknownMember": 1}}],
                   "syncStateToken": {"versionKey": "v", "lastUpdateTimeMs": "1367396430000"}},
    "systemGroups": {"systemGroup": [{"id": "g1", "type": "PUBLIC", "clientPolicy": {"policy": ["a", "b"]}}]}
  })");
  auto r = KTLVexoiLoadSocialNetworkResponse::objectWithJSON(json.dictionary());
  auto people = r->personList()->person();
  ASSERT_TRUE(people);
  ASSERT_EQ(people->size(), 1u);
  auto person = (*people)[0];
  EXPECT_EQ(*person->memberId()->obfuscatedTerrelId(), "7");
  EXPECT_EQ(*(*person->membership())[0]->circleId()->focusId(), "f1");
  EXPECT_EQ(*person->memberProperties()->displayName(), "Ann");
  EXPECT_EQ(r->personList()->syncStateToken()->lastUpdateTimeMs()->longLongValue(), 1367396430000LL);
  auto group = (*r->systemGroups()->systemGroup())[0];
  EXPECT_EQ(*group->identifier(), "g1");
  EXPECT_EQ(*group->clientPolicy()->policy(), (std::vector<std::string>{"a", "b"}));
  // Absent members read as absent, not as empty.
  EXPECT_FALSE(r->viewerCircles());
  EXPECT_FALSE(person->joinKey());
  EXPECT_FALSE(person->memberProperties()->verified());

  // Members no property names are sent back unchanged.
  person->memberProperties()->setDisplayName(std::string("Bea"));
  EXPECT_EQ(compact(person->memberProperties()->JSON()), R"({"displayName":"Bea","unknownMember":1})");

  auto options = KTLVexoiLoadSocialNetworkRequestPersonListOptions::object();
  EXPECT_TRUE(KTLRuntimeCommon::jsonFromAPIObject_expectedClass_isCacheable(KTLValue(options), nullptr).isDictionary());
  EXPECT_EQ(compact(options->JSON()), "{}");
}

TEST(KTLVexoiObjects, GeneratedSchema) {
  const auto& classes = KTLVexoiObjectClasses();
  EXPECT_EQ(classes.size(), 1132u);
  std::set<std::string> names;
  for (const KTLClass* c : classes) {
    names.insert(c->name());
    EXPECT_EQ(c->superclass(), &KTLObject::staticClass());
  }
  EXPECT_EQ(names.size(), 1132u);
  EXPECT_TRUE(names.count("KTLVexoiDataSugggestionExplanation"));
  EXPECT_EQ(KTLObject::propertyToJSONKeyMapForClass(KTLVexoiDataCircleProperties::staticClass())->at("descriptionProperty"),
            "description");
  EXPECT_EQ(KTLObject::propertyToJSONKeyMapForClass(KTLVexoiDataCircleId::staticClass())->count("identifier"), 0u);
  auto queryArrays = KTLQuery::arrayPropertyToClassMapForClass(KTLQueryVexoi::staticClass());
  EXPECT_EQ(queryArrays->size(), 44u);
  EXPECT_EQ(queryArrays->at("circleToAdd"), &KTLVexoiDataCircleId::staticClass());
  EXPECT_EQ(KTLQuery::propertyToJSONKeyMapForClass(KTLQueryVexoi::staticClass())->size(), 1u);
  EXPECT_EQ(KTLQueryVexoi::staticClass().ownProperties().size(), 371u);
}

}  // namespace
