#include "atomic_file.h"

namespace qor::files {

namespace {

std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return temp;
}

namespace detail {

Error step_failure(Error cause, WriteStep step, const std::filesystem::path& target,
                   const AtomicWriteOptions& options) {
  const std::string temp = text_of(temp_path_for(target));
  std::string context;
  switch (step) {
    case WriteStep::create:
      context = options.create_context.value_or("create " + temp);
      break;
    case WriteStep::write:
      context = options.write_context.value_or("write " + temp);
      break;
    case WriteStep::replace:
      context = options.replace_context.value_or("rename " + temp + " -> " + text_of(target));
      break;
  }
  if (context.empty()) return cause;
  return std::move(cause).context(std::move(context));
}

}  // namespace detail

}  // namespace qor::files
