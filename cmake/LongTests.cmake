# The longest test cases and what they take of a machine, as ctest should know them before it has
# timed a run of its own (a fresh clone has none). COST is about the seconds a case took in `make test`
# on 2 cores (three tests per core): ctest starts the costliest first, so that no long case begins near
# the end and holds the run up. The hundred-editor cases draw with a software GL driver whose threads
# fill the machine: each takes two test slots (PROCESSORS), so on a small machine the other tests do not
# all queue for the same cores at once. Included from the top-level CMakeLists.txt once every test
# program is added.

# The hundred-editor cases, then the fifty starts of the program under a bare X server.
qlr_test_properties(test_clap_gui Canvas/ClapGui.AHundredEmbeddedEditorsLeaveNoDescriptorThreadOrMemoryBehind/WithGpuCanvas
                    COST 1500 PROCESSORS 2)
qlr_test_properties(test_clap_gui Canvas/ClapGui.AHundredEmbeddedEditorsLeaveNoDescriptorThreadOrMemoryBehind/WithoutGpuRenderer
                    COST 600 PROCESSORS 2)
qlr_test_properties(test_standalone ProgramStart.OpensItsWindowAtEveryStartUnderABareServer COST 171)

# Every other case that took 40 s or more.
qlr_test_properties(test_gui_modfx FxRackWindow.ASwitchedOffReverbsMixTakesNoDroppedSourceAndNoAltDrag COST 181)
qlr_test_properties(test_gui_shell FrameUndo.StepsFromAutomationDragsAndNewSoundsUndoneByKeys COST 114)
qlr_test_properties(test_clap_gui_sync ClapGuiSync.WindowsKeepTheirTextureCountAndMakeNoGlError COST 113)
qlr_test_properties(test_gui_sound OscRowsWindow.EditsReachTheEngineForTheirScopeAndTheHost COST 107)
qlr_test_properties(test_gui_tuning ComposerWindow.DragReorderRulerModalLayerSaveEscapeAndDiscard COST 88)
qlr_test_properties(test_gui_capture BounceWindow.TheOfferAndTheRowBounceTheSameGrainAndAltGivesOther COST 86)
qlr_test_properties(test_capture BounceOnTheGpu.TakeOfTheRealEngineBouncesAt1024WithItsSound COST 84)
qlr_test_properties(test_gui_modfx ModWindow.TypedDepthsConstantsAndBeatsThatAreNotNumbersAreRefused COST 79)
qlr_test_properties(test_gui_modfx FxRackWindow.AnLfoHandleCarriedOverTheFxTabOntoCutoffSwingsTheBrightnessAndAltWidensIt COST 77)
qlr_test_properties(test_gui_modfx ModWindow.AThreadDraggedFromOsc2ToOsc1LinksItAtOneToOneAndTheReverseIsRefused COST 77)
qlr_test_properties(test_gui_modfx ModWindow.ACarriedSourceOutlinesEveryTargetAndADropOnNothingRoutesNothing COST 70)
qlr_test_properties(test_visual_gpu GlRenderer.SandGathersOnTheNodalLinesOfAChladniPair COST 65)
qlr_test_properties(test_gui_capture ExportWindow.SizesWithinTheGpuLimitAndTheTakesRowsWithDeleteArming COST 64)
qlr_test_properties(test_gui_capture RecordWindow.RecordClickedTwiceWritesTheViewAndItsSoundAndOffersABounce COST 64)
qlr_test_properties(test_gui_modfx ModWindow.TheLfoHandleDroppedOnAnAmountMakesARouteTheEnginePlaysAndAltDragSetsItsDepth COST 61)
qlr_test_properties(test_gui_modfx ModWindow.StillPagesAskNoFrameAndAnOverlayWithoutRoutesAllocatesNothing COST 59)
qlr_test_properties(test_gui_modfx FxRackWindow.EveryDescriptionAndChipTooltipWordForWordAndAClosedTabsHover COST 56)
qlr_test_properties(test_gui_tuning ComposerWindow.OpenersFillTheDraftAndACopySavesBesideTheOriginal COST 55)
qlr_test_properties(test_gui_tuning TabulaeWindow.TwoClickDeleteBrokenFileAndTheSoleTarget COST 54)
qlr_test_properties(test_gui_modfx ModWindow.ACarriedSourceRestingOnBibliothecaLeavesTheTabShutWhileRazovOpens COST 53)
qlr_test_properties(test_gui_modfx FxRackWindow.EveryEditIsOneGestureWithTheParametersOwnNormalization COST 51)
qlr_test_properties(test_gui_sound DrawerWindow.EachOwnControlChangesTheEngine COST 50)
qlr_test_properties(test_capture RecordingOnThePlugin.KeepsTheTakeFilesAndOffersABounceOnlyAbove512 COST 48)
qlr_test_properties(test_gui_modfx ModWindow.TheWaveBrowserSearchesItsFoldersAndPacksAndALibraryWavePlaysInTheLfo COST 47)
qlr_test_properties(test_gui_tuning TuningRoomWindow.BrowseThenApplyPythagoreanOverASplitTypedIntoTheKeyFields COST 44)
qlr_test_properties(test_gui_canvas VisualRows.EveryMateriaRowOfTheSandSetSendsOneGesture COST 44)
qlr_test_properties(test_gui_canvas VisualRows.TheOptionsPageReadsTypedLengthsInTheChosenUnit COST 43)
qlr_test_properties(test_gui_modfx ModWindow.TheBinauralPageSplitsTheOscillatorIntoAnLeftRightPairAndRemovesTheSplit COST 43)
qlr_test_properties(test_gui_tuning TabulaeWindow.FreshPageThenEqualDivisionAndFileApplyReachTheEngineAndTheSavedSound COST 43)
qlr_test_properties(test_gui_capture RecordWindow.AnMp4ThatCannotBeCreatedIsRefusedAtTheClick COST 42)
qlr_test_properties(test_gui_library LibraryWindow.TheSaveWindowWritesByTheLibrarysRules COST 42)
