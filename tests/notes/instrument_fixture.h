// The fixture of the instrument table tests: the document fixture's
// temporary home with the notes hooks installed, the built-in model rows
// (no model file) and the catalogue read from a home without
// "Instruments.dat".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/document_fixture.h"
#include "../document/rip_test_support.h"
#include "document/note_selection.h"
#include "notes/install_notes_hooks.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_models.h"

class InstrumentTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    InstallNotesHooks();
    LoadModels();
    ReadInstrumentList();
  }

  void TearDown() override
  {
    ClearSelection(true);
    FreeInstrumentModels();
    DocumentTest::TearDown();
  }

  // The model table from "<shared>/models.idat" (none there unless a test
  // writes it).
  void LoadModels() const { LoadInstrumentModels(Text16Path(SharedFile("models")).data()); }

  static std::u16string CatalogueName(uint32_t instrument)
  {
    return std::u16string(Text16View(CatalogueInstrumentName(instrument)));
  }
};
