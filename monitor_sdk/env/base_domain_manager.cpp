/*
 * Builds the eight services of one SDK instance in member order, then hands each the services it
 * uses. Teardown goes through BeginRelease and then Shutdown. Shutdown lets record uploads settle
 * before the file-upload service stops, because the two share a network service. The destructor
 * calls Shutdown itself and then drops the manager's references in reverse creation order.
 */
#include "monitor_sdk/env/base_domain_manager.h"

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/cloud/cloud_message_service.h"
#include "monitor_sdk/exceptions/exception_service.h"
#include "monitor_sdk/network/external_upload_service.h"
#include "monitor_sdk/network/network_monitor.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/records/record_service.h"
#include "monitor_sdk/settings/settings_service.h"
#include "monitor_sdk/state/process_state_service.h"

namespace veltrin {

using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

// A constructor that throws unwinds the members made so far in reverse order.
BaseDomainManager::BaseDomainManager(const std::shared_ptr<VeltrinEnv>& env)
    : record_(std::make_shared<RecordService>(env)),
      network_(std::make_shared<NetworkService>(env)),
      network_monitor_(std::make_shared<NetworkMonitor>(env)),
      exception_(std::make_shared<ExceptionService>(env)),
      cloud_message_(std::make_shared<CloudMessageService>(env)),
      settings_(std::make_shared<SettingsService>()),
      process_state_(std::make_shared<ProcessStateService>(env)),
      external_upload_(ExternalUploadService::Create(env)) {
  // Injection runs only after every service exists, so each Inject receives fully built objects.
  // The cloud message service and the file-upload service both receive the same network and
  // exception services.
  record_->Inject(network_);
  network_monitor_->Inject(record_);
  cloud_message_->Inject(network_, exception_);
  process_state_->Inject(record_);
  external_upload_->Inject(network_, exception_);
}

BaseDomainManager::~BaseDomainManager() {
  VeltrinLog(kVltInfo, "veltrin", "~BaseDomainManager start");
  // Shutdown runs before any reset, so uploads settle while the manager still holds every service.
  Shutdown();
  external_upload_.reset();
  process_state_.reset();
  settings_.reset();
  cloud_message_.reset();
  exception_.reset();
  network_monitor_.reset();
  network_.reset();
  record_.reset();
  VeltrinLog(kVltInfo, "veltrin", "~BaseDomainManager end");
}

// Only the record service has a release step to start here.
void BaseDomainManager::BeginRelease() { record_->BeginRelease(); }

void BaseDomainManager::Shutdown() {
  // The file-upload service cancels the sends of the network service it shares with the
  // record service: the records' uploads settle first.
  record_->SettleUploads();
  // Must follow SettleUploads: stopping first would cancel record uploads still on the shared
  // network service.
  external_upload_->Shutdown();
}

}  // namespace veltrin
