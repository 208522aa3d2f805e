// How qorctl prints a result: always JSON on standard output, indented for a person when
// standard output is a terminal and one compact line for a program otherwise (a pipe or
// a file). Messages go to standard error as plain sentences, one per failure.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QTextStream>

#include <nlohmann/json.hpp>

namespace qor::client::qorctl {

class Output {
 public:
  Output(QTextStream& stream, bool readable) : stream_(stream), readable_(readable) {}

  void print(const nlohmann::json& value);
  void print(const nlohmann::ordered_json& value);
  void print(const QJsonObject& object);

 private:
  QTextStream& stream_;
  bool readable_;
};

}  // namespace qor::client::qorctl
