function test_errors(dir)
% Every failure the interface can meet is an error with the identifier of
% its status and the library's message, and leaves the session usable.
  run(fullfile(dir, 'expected.m'));
  rec = qxopen(X.dat);
  closed = qxopen(X.dat);
  close(closed);
  close(closed);   % closing twice does nothing

  % A zip file whose first member's bytes are damaged.
  damaged = fullfile(dir, 'damaged.qaz');
  f = fopen(X.qaz, 'r'); bytes = fread(f, Inf, 'uint8=>uint8'); fclose(f);
  at = floor(numel(bytes) / 3) + (1:64);
  bytes(at) = bitxor(bytes(at), uint8(255));
  f = fopen(damaged, 'w'); fwrite(f, bytes); fclose(f);

  % {what, identifier, start of the message or ''}
  cases = {
    @() qxopen(X.missing),                         'qx:FileNotFound', 'Cannot open specified file';
    @() qxopen(X.corrupt),                         'qx:FileCorrupt', '';
    @() qxopen(damaged),                           'qx:ExtractingFile', '';
    @() qxread(rec, 'No such channel'),            'qx:InvalidIndex', 'No channel is named "No such channel"';
    @() qxread(rec, 999),                          'qx:InvalidIndex', 'Channel index 999';
    @() qxreduced(rec, 'Nope'),                    'qx:InvalidIndex', '';
    @() qxreduced(rec, 'A', 'Level', 6),           'qx:InvalidIBLevel', 'Invalid IB level specified';
    @() qxreduced(rec, 'A', 'Level', -1),          'qx:InvalidIBLevel', '';
    @() qxread(closed, 'A'),                       'qx:InvalidHandle', 'The recording is closed';
    @() qxchannels(closed),                        'qx:InvalidHandle', '';
    @() qxevents(closed),                          'qx:InvalidHandle', '';
    @() qxheader(42),                              'qx:InvalidHandle', '';
    @() qxmex('read', 1e9, 'A', 0),                'qx:InvalidHandle', '';
    @() qxread(rec, 'A', 'Range', [0 3]),          'qx:BadArgument', '';
    @() qxread(rec, 'A', 'Range', [1.5 3]),        'qx:BadArgument', '';
    @() qxread(rec, 'A', 'Range', 3),              'qx:BadArgument', '';
    @() qxread(rec, 'A', 'Time', [NaN 1]),         'qx:BadArgument', '';
    @() qxread(rec, 'A', 'Range', [1 2], 'Time', [0 1]), 'qx:BadArgument', '';
    @() qxread(rec, 'A', 'Colour', 1),             'qx:BadArgument', '';
    @() qxread(rec, 'A', 'Range'),                 'qx:BadArgument', '';
    @() qxread(rec, {'A'}),                        'qx:BadArgument', '';
    @() qxreduced(rec, 'A', 'Level', 0.5),         'qx:BadArgument', '';
    @() qxopen(3),                                 'qx:BadArgument', '';
    @() qxmex('frobnicate', rec.Id),               'qx:BadArgument', '';
    @() qxmex(),                                   'qx:BadArgument', '';
    @() three_outputs(rec),                        'qx:BadArgument', '';
  };
  for k = 1:size(cases, 1)
    try
      cases{k, 1}();
      raised = false;
    catch err
      raised = true;
      assert(err.identifier, cases{k, 2});
      assert(~isempty(err.message));
      assert(isempty(cases{k, 3}) || strncmp(err.message, cases{k, 3}, numel(cases{k, 3})), ...
             'case %d: message "%s"', k, err.message);
    end
    assert(raised, 'case %d raised nothing', k);
  end

  % Extraction into a directory that cannot hold the member.
  old = getenv('TMPDIR');
  setenv('TMPDIR', fullfile(dir, 'no such directory'));
  try
    qxopen(X.qaz);
    raised = false;
  catch err
    raised = true;
    assert(err.identifier, 'qx:CreateDestFile');
  end
  setenv('TMPDIR', old);
  assert(raised);

  % After all of it, the open recording reads as before; the gateway asked
  % for the times alone gives them alone.
  [t, v] = qxread(rec, 'A', 'Range', [1 3]);
  assert(isequal(v, X.kit_a(1:3)) && numel(t) == 3);
  assert(isequal(qxmex('read', rec.Id, 'A', 0, 3), t));
  assert(qxmex('locate', rec.Id, 'A', t(2), t(3)) == 1);
end

function three_outputs(rec)
  [a, b, c] = qxmex('read', rec.Id, 'A', 0, 3);
end
