# Read by ctest after the test program's list: its longest tests start first, so that on a
# few cores the run does not end waiting for one begun last. A first run has no timings of
# its own (Testing/Temporary/CTestCostData.txt) to order by; these are its seconds. A name
# no longer in the list is ignored.
foreach(entry
    FaultsCommand.ReportsEveryFaultOfTheDefaultBoardAsJson=10
    ShippedModuleBoot.DefaultBoardAndSampledFaultsReportAsTheHostBuild=4.4
    ScenarioSchema.EveryKeyIsExactlyAsStrictAsTheReaderAtItsEdges=3.4
    RealProcessor.ImageThatNeverEndsIsKilledAtTheTimeoutAndReaped=1.5
    CaptureThisMachine.ValidatesBootsReadsTheCapturedBytesAndReplaysFromItsFolder=1.2
    TscSpinSkipping.EndsWhereTheIteratedLoopEnds=1
    Parallel.CrashesAndHangsTakeOnlyTheirOwnJob=1)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endforeach()
