"""The stand-in: what the application runs as `python -m atoms.<name>`.

Read it by floors, lowest first (the list itself is in atoms/floors, and
scripts/check-floors holds the package to it: a module imports only its own
package and the floors below, never the entry points, and nothing imports
in a circle):

    _base         plumbing: flags, the RESULT line and the test knobs, state
                  files, whole-file writes, the batch and case stores, the
                  ledger, docx / pdf / xlsx / png / yaml writers and readers
    _tables       a batch's facts, the stored correction rules, the case tables
    _court        the fake courts' site, its client and robot, filing records
    _backfill     matching stamped scans to cases and putting them back
    _corrections  the table corrections (chat, apply) and the rule actions
                  every correction domain shares
    _cloud        the cloud filing upload
    _fileops      the organiser: plans of copies and moves, and their apply
    _documents    the document corrections and what they do to case files
    _steps        the per-case processing steps
    atoms.<name>  the entry points (and ../pipeline.py): flags in, RESULT out
"""
