function test_tables(dir)
% Events, header entries and reduced values at two levels equal what the C
% interface reads, from both files.
  run(fullfile(dir, 'expected.m'));
  for file = {X.dat, X.qaz}
    rec = qxopen(file{1});

    E = qxevents(rec);
    assert(isequal(E.Type, X.events.Type) && isequal(E.Time, X.events.Time));
    assert(isequal(E.Text, X.events.Text));
    % The kit's keyboard event, between the first start and stop.
    assert(any(abs(E.Time - X.keyboard_time) < 1e-9));

    H = qxheader(rec);
    assert(isequal(H.Name, X.header.Name(:)) && isequal(H.Value, X.header.Value(:)));
    assert(isequal(H.Id, X.header.Id(:)));
    assert(H.Value{strcmp(H.Name, 'Operator')}, X.op_text);
    assert(H.Id{strcmp(H.Name, 'Operator')}, X.op_id);

    % Level 0 by default, by name and by index; level 1 holds fewer, longer records.
    levels = {qxreduced(rec, 'A'), qxreduced(rec, X.a, 'Level', 1)};
    assert(isequal(qxreduced(rec, X.a, 'Level', 0), levels{1}));
    for L = 1:2
      R = levels{L};
      for f = {'Time', 'Min', 'Max', 'Ave', 'Rms'}
        assert(isequal(R.(f{1}), X.reduced{L}.(f{1})), 'reduced %s at level %d', f{1}, L - 1);
      end
    end
    assert(numel(levels{2}.Time) > 0 && numel(levels{2}.Time) < numel(levels{1}.Time));
    clear rec;
  end
end
