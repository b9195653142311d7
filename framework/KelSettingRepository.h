#pragma once
// Named repositories of user settings, kept in one SQLite database per user, with
// administrator values and locks from a read-only administrator database.
#include "KelStatus.h"
#include "KelString.h"

#include <vector>

class KelISysSettingController;
class KelSettingRepository;

// What a lock widget needs to know of one setting.
class KelSettingInfo {
 public:
  KelSettingInfo() = default;
  KelSettingInfo(KelSettingRepository* repository, const KelString& key) : repository_(repository), key_(key) {}
  KelSettingRepository* GetRepository() const { return repository_; }
  const KelString& GetKey() const { return key_; }
  void Set(KelSettingRepository* repository, const KelString& key) { repository_ = repository; key_ = key; }
  // 1 when the administrator has locked the setting.
  int IsLocked() const;

 private:
  KelSettingRepository* repository_ = nullptr;
  KelString key_;
};

class KelSettingRepository {
 public:
  enum AccessType { ReadOnly = 0, ReadWrite = 1 };

  // The repository of that name, created on first use; every call with the same name gives
  // the same object. Null when the settings store cannot be opened at all.
  static KelSettingRepository* GetRepository(const char* name, int reserved = 0, AccessType access = ReadWrite,
                                             KelISysSettingController* controller = nullptr);

  const KelString& GetName() const;

  // Reads copy the present value out; on failure (no value, wrong type, count mismatch) the
  // status is negative and the caller's values are untouched.
  long ReadSetting(const char* key, int* values, int count = 1);
  long ReadSetting(const char* key, KelUnicodeString* value);
  long ReadSetting(const char* key, double* values, int count = 1);
  // Writes make the value the present one at once. A locked key refuses (negative status), and
  // so does every key while the administrator's values and locks cannot be read. Each write
  // first looks whether the administrator's store changed (one stat) and reads it again if so.
  long WriteSetting(const char* key, const int* values, int count = 1, int flag = 0);
  long WriteSetting(const char* key, const KelUnicodeString* value, int flag = 0);
  long WriteSetting(const char* key, const double* values, int count = 1, int flag = 0);

  long Commit(int flag = 0);     // the present values become the point of return
  long Rollback();               // every value returns to the point of return
  // Each listed key takes the administrator's value (or none: the key is removed). Negative
  // when there is no administrator store or it cannot be read.
  long ResetToAdminValues(char** keys, int count);
  // Writes the keys this process changed since the last save, in one transaction. A key the
  // administrator locked meanwhile is left as stored; negative while the administrator's
  // store cannot be read.
  long SaveRepository(const char* name = nullptr);

  // 1 when the administrator has locked the key.
  int IsLocked(const char* key) const;
  // Every key with a present value, sorted.
  std::vector<KelString> ListKeys() const;
  // Where the value a key reads comes from.
  enum class Source { None, User, Administrator };
  Source SourceOf(const char* key) const;
  // The names of the repositories that hold stored values, sorted.
  static std::vector<KelString> StoredRepositories();
  // Reads the administrator's values and locks of every open repository again when the store
  // changed since they were read (as writes and saves do), so that reads show them. A store
  // that cannot be read now keeps the locks read before and refuses writes until it can be
  // read (fail closed).
  static void ReloadAdministrator();

  struct Impl;
  ~KelSettingRepository();

 private:
  explicit KelSettingRepository(Impl* impl);
  Impl* impl_;
};
