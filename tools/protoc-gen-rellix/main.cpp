#include <google/protobuf/compiler/plugin.h>

#include "Generator.h"

int main(int argc, char* argv[]) {
  rellixgen::Generator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
