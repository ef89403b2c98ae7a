#include "shell/manifest_thread.hpp"

#include <pthread.h>

#include <exception>

#include "common/errno_text.hpp"

namespace kavio::shell {

namespace {

struct BuildJob {
  manifest::EmbeddedPages pages;
  std::shared_ptr<const manifest::ShellManifest> result;
  std::string failure;
};

void* run_builder(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  try {
    job->result = std::make_shared<const manifest::ShellManifest>(
        manifest::build_app_manifest(std::move(job->pages)));
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

std::expected<std::shared_ptr<const manifest::ShellManifest>, ManifestThreadFailure>
build_manifest_on_thread(manifest::EmbeddedPages pages) {
  BuildJob job{std::move(pages), nullptr, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kManifestThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &run_builder, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected(
        ManifestThreadFailure{ManifestThreadError::kCannotStart, errno_text(rc)});
  }
  pthread_setname_np(thread, "kavio-manifest");
  pthread_join(thread, nullptr);
  if (!job.result) {
    return std::unexpected(ManifestThreadFailure{ManifestThreadError::kBuildFailed, job.failure});
  }
  return job.result;
}

}  // namespace kavio::shell
