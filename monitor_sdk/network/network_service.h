#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor_sdk/env/base_domain_service.h"
#include "monitor_sdk/network/http_transport.h"
#include "monitor_sdk/records/record_bodies.h"

namespace veltrin {

class VeltrinEnv;
class NetworkService;

// Everything an SDK instance sends to the monitoring service passes here: each kind of
// send becomes one request of the HTTP transport, or goes to an uploader of the
// application. Callers give the full URL. Operations are synchronous, on the caller's
// runner thread.
class NetworkService : public infra::BaseDomainService<std::shared_ptr<NetworkService>>,
                       public std::enable_shared_from_this<NetworkService> {
 public:
  enum Flags : uint32_t {
    kExternalRecordUploader = 1,
    kExternalCrashUploader = 2,
  };

  explicit NetworkService(std::shared_ptr<VeltrinEnv> env);
  ~NetworkService() override;

  // The response body only.
  std::string SendRequest(const std::string& url);
  veltrin_base::HttpResponse UploadRecords(const std::string& url, const std::string& body,
                                           const std::string& content_type, uint32_t body_length);
  // True when every file got status 200.
  bool UploadTrskFiles(const std::string& url, const std::string& common_form,
                       const std::string& filetype, const std::string& logtype,
                       const std::string& scene, const std::vector<std::wstring>& files,
                       bool interruptible, int* uploaded, std::string* error,
                       std::string* last_response);
  bool UploadCloudMessageStatus(const std::string& url,
                                const std::map<std::string, std::string>& fields,
                                bool interruptible);
  bool UploadCrash(const std::string& url, const CrashInfo& crash, const std::wstring& dump_path,
                   bool interruptible);
  veltrin_base::HttpResponse UploadCustomException(const std::string& url,
                                                   const std::string& common_form,
                                                   const std::wstring& details_path,
                                                   bool interruptible);
  bool UploadCustomFile(const std::string& url, const std::wstring& file_path,
                        const std::string& scene, bool interruptible, std::string* response_body);
  bool UploadJank(const std::string& url, const JankInfo& jank, const std::wstring& dump_path,
                  bool interruptible);
  bool UploadMemoryMatrix(const std::string& url, const std::wstring& matrix_path,
                          bool interruptible);

  // Ends this service's sends: new ones are refused, and the one on the wire and those
  // waiting for their turn end at once, interruptible or not. The services of other
  // instances keep sending.
  void CancelInterruptibleUploads();

  uint32_t flags() const { return flags_; }
  const std::shared_ptr<VeltrinEnv>& env() const { return env_; }

 private:
  // One multipart POST of text fields and an optional file; status 0 when the body
  // cannot be built (a missing file): nothing is sent then.
  veltrin_base::HttpResponse _UploadForm(const std::string& url, bool interruptible,
                                         const std::string& fields, const std::wstring& file,
                                         const std::string& content_type,
                                         const std::string& field_name,
                                         const std::map<std::string, std::string>& attributes);

  std::shared_ptr<VeltrinEnv> env_;
  uint32_t flags_ = 0;
  std::atomic<bool> cancelled_{false};
};

}  // namespace veltrin
