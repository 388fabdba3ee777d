<#
.SYNOPSIS
Runs the cross-built Windows test programs and the real-WebView2 battery on a Windows machine.

.DESCRIPTION
Runs every program named in test-programs.txt of the test folder that
`scripts/package-windows --tests` lays out (dist/orivane-windows-x64-tests), each in its own
folder, and ends with one summary line: "windows: N passed, N failed, N skipped". A program that
ends without its report (a crash) counts as one failure. The exit code is 0 only when nothing
failed.

With -List it runs nothing: it lists the programs it would run and checks that each exists.

Works with Windows PowerShell 5.1 and PowerShell 7.

.EXAMPLE
powershell -ExecutionPolicy Bypass -File C:\orivane-windows-x64-tests\test-windows.ps1
#>
param(
  # The test folder; by default the folder this script is in when it is a test folder (the copy
  # laid out with the tests), else dist/orivane-windows-x64-tests of this script's checkout.
  [string]$Folder = '',
  [switch]$List
)
$ErrorActionPreference = 'Stop'
if ($Folder -eq '') {
  if (Test-Path -LiteralPath (Join-Path $PSScriptRoot 'test-programs.txt') -PathType Leaf) {
    $Folder = $PSScriptRoot
  } else {
    $Folder = Join-Path (Join-Path (Join-Path $PSScriptRoot '..') 'dist') 'orivane-windows-x64-tests'
  }
}

$listFile = Join-Path $Folder 'test-programs.txt'
if (-not (Test-Path -LiteralPath $listFile -PathType Leaf)) {
  Write-Output "test-windows: $Folder is no test folder (no test-programs.txt); make one with scripts/package-windows --tests"
  exit 2
}
$programs = @(Get-Content -LiteralPath $listFile | Where-Object { $_.Trim() -ne '' })
if ($programs.Count -eq 0) {
  Write-Output "test-windows: test-programs.txt names no program"
  exit 2
}

$missing = @()
foreach ($program in $programs) {
  if (-not (Test-Path -LiteralPath (Join-Path $Folder $program) -PathType Leaf)) { $missing += $program }
}

if ($List) {
  foreach ($program in $programs) {
    if ($missing -contains $program) { Write-Output "missing  $program" } else { Write-Output "present  $program" }
  }
  Write-Output "test-windows: $($programs.Count) programs listed, $($missing.Count) missing"
  if ($missing.Count -gt 0) { exit 1 }
  exit 0
}

# Each program writes its GoogleTest report here; the counts come from the reports.
$reports = Join-Path ([System.IO.Path]::GetTempPath()) ("orivane-tests-" + [System.Guid]::NewGuid())
New-Item -ItemType Directory -Path $reports | Out-Null
$passed = 0
$failed = 0
$skipped = 0
$failedPrograms = @()
try {
  foreach ($program in $programs) {
    if ($missing -contains $program) {
      Write-Output "== ${program}: missing"
      $failed += 1
      $failedPrograms += $program
      continue
    }
    $path = (Resolve-Path -LiteralPath (Join-Path $Folder $program)).Path
    $report = Join-Path $reports (([System.IO.Path]::GetFileNameWithoutExtension($path)) + '.xml')
    Write-Output "== $program"
    Push-Location -LiteralPath (Split-Path -Parent $path)
    try {
      & $path "--gtest_output=xml:$report"
      $code = $LASTEXITCODE
    } finally {
      Pop-Location
    }
    if (-not (Test-Path -LiteralPath $report -PathType Leaf)) {
      Write-Output "$program ended with exit code $code and no report"
      $failed += 1
      $failedPrograms += $program
      continue
    }
    [xml]$xml = Get-Content -LiteralPath $report -Raw
    $programFailed = $false
    foreach ($case in $xml.SelectNodes('//testcase')) {
      if ($case.SelectSingleNode('failure')) {
        $failed += 1
        $programFailed = $true
      } elseif ($case.SelectSingleNode('skipped') -or $case.GetAttribute('result') -eq 'skipped') {
        $skipped += 1
      } elseif ($case.GetAttribute('status') -eq 'run') {
        $passed += 1
      }
    }
    if ($code -ne 0 -and -not $programFailed) {
      # A failure outside any test case (in set-up of the whole program, or at its end).
      $failed += 1
      $programFailed = $true
    }
    if ($programFailed) { $failedPrograms += $program }
  }
} finally {
  Remove-Item -LiteralPath $reports -Recurse -Force
}

if ($failedPrograms.Count -gt 0) { Write-Output ("failed in: " + ($failedPrograms -join ', ')) }
Write-Output "windows: $passed passed, $failed failed, $skipped skipped"
if ($failed -gt 0) { exit 1 }
exit 0
