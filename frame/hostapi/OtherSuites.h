// Suites the module acquires with the rest but calls nothing of. Only their names and versions matter.
#pragma once

#define kSPBlocksSuite "SP Blocks Suite"
#define kSPBlocksSuiteVersion 2
#define kAIMdMemorySuite "AI MdMemory Suite"
#define kAIMdMemorySuiteVersion 1
#define kAIRealMathSuite "AI Real Math Suite"
#define kAIRealMathSuiteVersion 1
#define kAIPathSuite "AI Path Suite"
#define kAIPathSuiteVersion 7
#define kAIPathStyleSuite "AI Path Style Suite"
#define kAIPathStyleSuiteVersion 9
#define kAIUndoSuite "AI Undo Suite"
#define kAIUndoSuiteVersion 4
#define kAIPreferenceSuite "AI Preference Suite"
#define kAIPreferenceSuiteVersion 4
#define kASLibSuite "AS Lib Suite"
#define kASLibSuiteVersion 1

struct SPBlocksSuite;
struct AIMdMemorySuite;
struct AIRealMathSuite;
struct AIPathSuite;
struct AIPathStyleSuite;
struct AIUndoSuite;
struct AIPreferenceSuite;
struct ASLibSuite;
