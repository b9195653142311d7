#pragma once
// The model reader's only way to files: the model itself through a descriptor its client opened,
// and the files the model names (an OBJ's MTL, a glTF's buffers) read-only below the model's
// folder, through a descriptor of that folder. Nothing can be opened for writing.
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

#include <string>

class KelDescriptorIOSystem : public Assimp::IOSystem {
 public:
  // `modelFd` and `folderFd` stay owned by the caller; `modelName` is the model's file name as
  // the importer is asked to read it.
  KelDescriptorIOSystem(int modelFd, int folderFd, std::string modelName);

  bool Exists(const char* file) const override;
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* file, const char* mode) override;
  void Close(Assimp::IOStream* stream) override;

 private:
  bool IsModel(const std::string& file) const;
  int OpenBelowFolder(const std::string& file) const;  // a new read-only descriptor, or -1

  int modelFd_;
  int folderFd_;
  std::string modelName_;
};
