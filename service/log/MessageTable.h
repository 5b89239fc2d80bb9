// The built-in table of every text the scanning service writes: log lines, parts of
// per-object lines and error descriptions. No text of the service comes from elsewhere.
#pragma once

namespace tavro {

enum class MsgId {
    // scan-mail object
    ScanMailCall,      // "ScanMail: From=%s, RcptsList=%s, File=%s\n"
    FatalError,        // "%s - fatal error\n"
    ScanTimeout,       // "%s - scan timeout\n"
    CallerCannotOpen,  // "%s - cannot be opened as the caller: %s\n"
    VerdictInfected,
    VerdictSuspicious,
    VerdictErrors,
    VerdictNotChecked,
    VerdictOk,
    ErrorCode,  // "Error (%x): %s"
    InvalidScanMailArgs,
    EngineParamsError,
    ErrorSource,
    // engine pool
    CannotLoadEngineFrom,
    LoadingEngine,
    CannotInitEngine,
    EngineVersionMismatch,
    CannotLoadBases,
    CannotLoadMainBase,
    EngineLoaded,
    LoadingBases,
    TotalBases,
    BaseSkippedLine,  // "%hs %s\n"
    BaseFailedLine,   // "%hs - %s\n"
    BaseSkipped,      // " - skipped"
    BaseFailed,       // "failed"
    BaseLoadedLine,
    VirusRecords,
    BasesLoadedLine,  // "%s: %u\n"
    BasesLoaded,      // "Virus bases loaded. Virus records"
    UnloadingEngine,
    UnloadBases,
    BasesUnloaded,
    EngineUnloaded,
    // generations of the engine pool (a reload loads a new one beside the one in use)
    ReloadBeside,       // "Reload (%s): generation %ld loads beside generation %ld, ..."
    GenerationInUse,    // "Generation %ld in use: engine v%u.%u, %ld virus records, ..."
    GenerationRetired,  // "Generation %ld retired\n"
    ReloadFailed,       // "RELOAD FAILED (%s): %s; scanning goes on with generation %ld, ..."
    CauseFlagFile,
    CauseConfiguration,
    ReloadEngineNotStarted,
    ReloadInterfaceMismatch,
    ReloadNoMainBase,
    ReloadEveryBaseRefused,
    // scan runner
    ScanFault,
    TimeoutGraceful,
    TimeoutRaw,
    PathWithText,  // "%s - %s\n"
    FailedToScan,
    PathOk,         // "%s - Ok\n"
    ItemOk,         // " - Ok\n"
    PathOnly,       // "%s"
    PathSeparator,  // "\\"
    InvalidArchiverType,
    ArchiveTypeFmt,  // " - %s %hs"
    Archive,
    TooBigArchiveLevel,
    Skipped,
    LineFeed,
    FileTooLarge,
    TooBigRatio,
    FindingFmt,  // " %s %hs"
    IgnoredFmt,  // " - %s"
    Ignored,
    CatInfected,
    CatModification,
    CatProbably,
    CatAdware,
    CatDialer,
    CatJoke,
    CatRiskware,
    CatHacktool,
    FlagReadError,
    FlagWriteError,
    FlagUnpackError,
    FlagPassword,
    FlagNoMemory,
    FlagSplit,
    FlagCrc,
    FlagBadHeader,
    // host services
    PackerFmt,  // " - %s %hs\n"
    PackedBy,
    ImmunizedBy,
    // service host
    RunAsService,  // "TavroMail: run as service\n"
    RunAsLocalServer,
    HandlerNotInstalled,
    ServiceStopped,
    BadServiceRequest,
    CoInitializeExFails,
    CoInitializeSecurityFails,
    StartFactoriesFails,
    ServiceStarted,
    ScanInitFailed,
    RegistrationFails,    // "Registration fails: %s\n"
    UnregistrationFails,  // "Unregistration fails: %s\n"
    // configuration watcher
    ConfigWatchFails,  // "Cannot watch the configuration key (error %u), trying again\n"
    Count
};

// The text of a message; never null.
const char* Msg(MsgId id);

}  // namespace tavro
